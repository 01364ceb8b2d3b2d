// Runs a fuzz target's entry function over saved inputs: every file named
// on the command line, and every file inside every directory named there.
// Used where libFuzzer is not available, so the corpus is a regression test.
// A name that does not exist, or a directory without any file, fails the
// run, so a lost corpus is never a passing test.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  int failures = 0;
  int runs = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::filesystem::path path(argv[i]);
      if (std::filesystem::is_directory(path)) {
        // A corpus folder that holds nothing would pass without testing
        // anything: a lost or misnamed corpus must show as a failure.
        int inFolder = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
          if (entry.is_regular_file()) {
            failures += RunFile(entry.path());
            ++inFolder;
          }
        }
        if (inFolder == 0) {
          std::fprintf(stderr, "%s holds no inputs\n", path.c_str());
          ++failures;
        }
        runs += inFolder;
      } else if (std::filesystem::exists(path)) {
        failures += RunFile(path);
        ++runs;
      } else {
        std::fprintf(stderr, "%s does not exist\n", path.c_str());
        ++failures;
      }
    }
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // An empty input is always worth a run as well.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("replayed %d inputs\n", runs);
  return failures == 0 ? 0 : 1;
}
