// The upload of one file of 1, 16, 128 and 512 MB through DPA_SendDocument
// (the entry point's own code, with a token the stand-in accepts) to the
// stand-in service on loopback, beside the least work any correct client
// must do for the same note: one MD5 pass over the file (OpenSSL) and one
// POST of the same request bytes, prepared in a file beforehand, with
// libcurl to the same note store.
//
// Per size it prints the seconds per upload, MB/s, the plug-in's time over
// the baseline's (vs_baseline), and the growth of the process's peak
// resident memory during a plug-in upload (peak_rss_growth_MB). Every run
// reads and digests the file anew and the stand-in checks and stores every
// note (removed again after each run, to spare the disk).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bench/process_figures.h"
#include "bench/standin_process.h"
#include "evernote/service_calls.h"
#include "plugin/entry_points.h"
#include "upload/note_assembly.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kToken[] = "S=s1:U=1:E=1:C=1:P=1:A=bench:V=2:H=uploadbench";
constexpr int64_t kMiB = 1024 * 1024;

// ---------------------------------------------------------------------------
// The stand-in, started once and stopped by pid at exit.

class StandIn {
 public:
  explicit StandIn(const fs::path& data) : data_(data), process_(Start(data)) {
    if (process_.Base().empty()) {
      throw std::runtime_error("the stand-in did not start");
    }
  }

  const std::string& Base() const { return process_.Base(); }
  std::string NoteStoreUrl() const { return Base() + "/shard/s1/notestore"; }
  // Removes the notes it stored so far.
  void ForgetNotes() const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(data_ / "notes", ignored)) {
      fs::remove_all(entry.path(), ignored);
    }
  }

 private:
  static quillbox::bench::StandInProcess Start(const fs::path& data) {
    setenv("QUILLBOX_CONSUMER_KEY", "bench", 1);
    setenv("QUILLBOX_CONSUMER_SECRET", "bench-secret", 1);
    return quillbox::bench::StandInProcess(QUILLBOX_STANDIN_PATH, data, {"--token", kToken});
  }

  fs::path data_;
  quillbox::bench::StandInProcess process_;
};

struct Fixture {
  fs::path dir;
  std::unique_ptr<StandIn> standIn;
};

Fixture& TheFixture() {
  static Fixture fixture = [] {
    Fixture made;
    std::string pattern = (fs::temp_directory_path() / "quillbox-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    made.dir = pattern;
    fs::create_directories(made.dir / "standin");
    made.standIn = std::make_unique<StandIn>(made.dir / "standin");
    return made;
  }();
  return fixture;
}

// ---------------------------------------------------------------------------
// Files.

fs::path ScanFile(int64_t megabytes) {
  const fs::path path = TheFixture().dir / ("scan-" + std::to_string(megabytes) + "MB.pdf");
  if (fs::exists(path)) {
    return path;
  }
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(kMiB);
  uint64_t state = 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(megabytes);
  for (int64_t i = 0; i < megabytes; ++i) {
    for (char& c : block) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      c = static_cast<char>(state >> 56);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

// Records the request instead of sending it, and answers like a note store.
class CapturingTransfer : public quillbox::http::Transfer {
 public:
  quillbox::http::Response Perform(const quillbox::http::Request& request) override {
    captured = request;
    quillbox::http::Response response;
    response.status = 200;
    // createNote's reply: a created note with no fields set.
    response.body = std::string("\x80\x01\x00\x02\x00\x00\x00\x0a", 8) + "createNote" +
                    std::string("\x00\x00\x00\x00\x0c\x00\x00\x00\x00", 9);
    return response;
  }
  quillbox::http::Request captured;
};

// The createNote request the plug-in sends for the file, written out whole.
fs::path PreparedRequest(const fs::path& scan) {
  const fs::path prepared = scan.string() + ".request";
  if (fs::exists(prepared)) {
    return prepared;
  }
  const quillbox::UploadQueue queue = {{u"scan.pdf", quillbox::FromUtf8(scan.string())}};
  const quillbox::evernote::Note note =
      quillbox::upload::AssembleNote(quillbox::platform::SystemFileSystem(), queue);
  CapturingTransfer capture;
  const auto connection =
      quillbox::evernote::OpenServiceConnection(capture, TheFixture().standIn->NoteStoreUrl());
  quillbox::evernote::SendCreateNote(connection, kToken, note);

  std::ofstream out(prepared, std::ios::binary);
  for (const auto& segment : capture.captured.body.segments) {
    if (const auto* bytes = std::get_if<std::string>(&segment)) {
      out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    } else {
      const auto& range = std::get<quillbox::http::FileRange>(segment);
      std::ifstream in(range.path, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(range.offset));
      std::vector<char> block(kMiB);
      for (uint64_t left = range.length; left > 0;) {
        const auto piece = static_cast<std::streamsize>(std::min<uint64_t>(left, block.size()));
        in.read(block.data(), piece);
        out.write(block.data(), piece);
        left -= static_cast<uint64_t>(piece);
      }
    }
  }
  return prepared;
}

// ---------------------------------------------------------------------------
// Memory: the growth of the peak resident set over what was resident before.

// Starts a measurement: the peak is reset to what is resident now (Linux's
// clear_refs), so the peak read later belongs to the measured work alone.
long StartPeakMeasurement() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return quillbox::bench::ResidentKilobytes();
}

double PeakGrowthMB(long residentBeforeKiB) {
  return static_cast<double>(quillbox::bench::StatusKilobytes("VmHWM:") - residentBeforeKiB) /
         1024.0;
}

// ---------------------------------------------------------------------------
// The baseline: one MD5 pass and one POST of the prepared bytes.

void Md5Pass(const fs::path& scan) {
  const int fd = open(scan.c_str(), O_RDONLY | O_CLOEXEC);
  EVP_MD_CTX* md5 = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
  std::vector<char> block(kMiB);
  for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;) {
    EVP_DigestUpdate(md5, block.data(), static_cast<size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(md5, digest, &size);
  EVP_MD_CTX_free(md5);
  close(fd);
  benchmark::DoNotOptimize(digest);
}

size_t Collect(char* data, size_t size, size_t count, void* reply) {
  static_cast<std::string*>(reply)->append(data, size * count);
  return size * count;
}

bool PostFile(const fs::path& prepared, const std::string& url) {
  FILE* body = std::fopen(prepared.c_str(), "rb");
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-thrift");
  headers = curl_slist_append(headers, "Accept: application/x-thrift");
  headers = curl_slist_append(headers, "Expect:");
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_READDATA, body);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(fs::file_size(prepared)));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::fclose(body);
  // A created note: after the message header (22 bytes here) the result,
  // field 0, a struct.
  return result == CURLE_OK && status == 200 && reply.size() > 24 && reply[22] == '\x0c' &&
         reply[23] == 0 && reply[24] == 0;
}

std::map<int64_t, double> baselineSeconds;

void BM_Baseline(benchmark::State& state) {
  const int64_t megabytes = state.range(0);
  const fs::path scan = ScanFile(megabytes);
  const fs::path prepared = PreparedRequest(scan);
  const StandIn& standIn = *TheFixture().standIn;
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Md5Pass(scan);
    const bool created = PostFile(prepared, standIn.NoteStoreUrl());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    standIn.ForgetNotes();
    if (!created) {
      state.SkipWithError("the stand-in did not take the prepared request");
      return;
    }
  }
  baselineSeconds[megabytes] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * megabytes * kMiB);
}

class ConsoleMessages : public quillbox::platform::MessageBoxes {
 public:
  void Show(quillbox::WideView caption, quillbox::WideView text,
            quillbox::platform::MessageIcon) override {
    std::cerr << quillbox::ToUtf8(caption) << ": " << quillbox::ToUtf8(text) << "\n";
  }
};

void BM_SendDocument(benchmark::State& state) {
  const int64_t megabytes = state.range(0);
  const fs::path scan = ScanFile(megabytes);
  const StandIn& standIn = *TheFixture().standIn;
  quillbox::ModuleState module;
  module.languageId = 1033;
  module.config.serviceUrl = standIn.Base();
  module.messageBoxes = std::make_unique<ConsoleMessages>();
  const quillbox::WideString job =
      quillbox::FromUtf8("<Job><File LocalPathName=\"" + scan.string() +
                         "\" DestinationFileName=\"scan.pdf\"/></Job>");

  double total = 0;
  double peakGrowth = 0;
  for (auto _ : state) {
    module.app.AuthenticationToken = quillbox::Ascii(kToken);
    const long residentBefore = StartPeakMeasurement();
    const auto start = Clock::now();
    const int32_t result = quillbox::entry::SendDocument(module, job, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    peakGrowth = std::max(peakGrowth, PeakGrowthMB(residentBefore));
    standIn.ForgetNotes();
    if (result != 0) {
      state.SkipWithError("DPA_SendDocument failed");
      return;
    }
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * megabytes * kMiB);
  state.counters["peak_rss_growth_MB"] = peakGrowth;
  if (const auto found = baselineSeconds.find(megabytes); found != baselineSeconds.end()) {
    state.counters["vs_baseline"] = mean / found->second;
  }
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Baseline and plug-in side by side for each size, the baseline first so
  // the plug-in's line can give the ratio.
  const struct {
    int64_t megabytes;
    int iterations;
  } kSizes[] = {{1, 30}, {16, 10}, {128, 5}, {512, 3}};
  for (const auto& size : kSizes) {
    for (const auto& [name, function] :
         {std::pair{"BM_Baseline", &BM_Baseline}, std::pair{"BM_SendDocument", &BM_SendDocument}}) {
      benchmark::RegisterBenchmark(name, function)
          ->Arg(size.megabytes)
          ->Iterations(size.iterations)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  try {
    TheFixture();
  } catch (const std::exception& error) {
    std::cerr << "upload_bench: " << error.what() << "\n";
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const fs::path dir = TheFixture().dir;
  TheFixture().standIn.reset();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  curl_global_cleanup();
  return 0;
}
