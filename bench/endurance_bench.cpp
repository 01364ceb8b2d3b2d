// Endurance: many sign-in + send cycles in one loaded plug-in against the
// stand-in, through the exported entry points as a host calls them. Prints
// the host's resident memory and open file descriptors at the start (after
// the first cycle, once every lazy set-up is done), after 100 cycles and at
// the end; asserts nothing.
//
//   endurance_bench [--cycles N] [--max-seconds S]
//
// The run stops at N cycles or after S seconds, whichever comes first.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/process_figures.h"
#include "bench/standin_process.h"
#include "dpa/dpa_plugin.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using quillbox::bench::OpenDescriptors;
using quillbox::bench::ResidentKilobytes;

void Report(const char* when, int cycles) {
  std::printf("%-10s cycles %5d  resident %7.1f MB  open descriptors %d\n", when, cycles,
              static_cast<double>(ResidentKilobytes()) / 1024.0, OpenDescriptors());
  std::fflush(stdout);
}

std::u16string Widen(const std::string& text) {
  return std::u16string(text.begin(), text.end());  // the paths here are ASCII
}

}  // namespace

int main(int argc, char** argv) {
  int cycles = 1000;
  int maxSeconds = 900;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
      cycles = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--max-seconds") == 0 && i + 1 < argc) {
      maxSeconds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--cycles N] [--max-seconds S]\n", argv[0]);
      return 2;
    }
  }

  char pattern[] = "/tmp/quillbox-endurance-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = made;
  fs::create_directories(dir / "standin");
  fs::create_directories(dir / "config");
  const fs::path scan = dir / "scan.pdf";
  std::ofstream(scan, std::ios::binary) << std::string(64 * 1024, 'p');

  setenv("QUILLBOX_CONSUMER_KEY", "endurance", 1);
  setenv("QUILLBOX_CONSUMER_SECRET", "endurance-bench-secret", 1);
  setenv("QUILLBOX_UI", "console", 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  int status = 1;
  {
    const quillbox::bench::StandInProcess standIn(QUILLBOX_STANDIN_PATH, dir / "standin");
    if (standIn.Base().empty()) {
      std::fprintf(stderr, "the stand-in did not start\n");
      fs::remove_all(dir);
      return 1;
    }
    setenv("QUILLBOX_SERVICE_URL", standIn.Base().c_str(), 1);
    void* plugin = dlopen(QUILLBOX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
      std::fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
      fs::remove_all(dir);
      return 1;
    }
    const auto initialize = reinterpret_cast<DPA_Initialize_fn>(dlsym(plugin, "DPA_Initialize"));
    const auto signIn = reinterpret_cast<DPA_ShowConfigUI_fn>(dlsym(plugin, "DPA_ShowConfigUI"));
    const auto send = reinterpret_cast<DPA_SendDocument_fn>(dlsym(plugin, "DPA_SendDocument"));
    initialize(1033, 0);
    const std::u16string job = u"<Job><File LocalPathName=\"" + Widen(scan.string()) +
                               u"\" DestinationFileName=\"scan.pdf\"/></Job>";

    int done = 0;
    int failed = 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(maxSeconds);
    while (done < cycles && Clock::now() < deadline) {
      failed += signIn(nullptr) == 0 && send(job.c_str(), nullptr, 0) == 0 ? 0 : 1;
      ++done;
      if (done == 1) {
        Report("start", done);
      } else if (done == 100) {
        Report("after 100", done);
      }
      if (done % 100 == 0) {
        // The stand-in keeps every note; the bench measures the plug-in.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(dir / "standin" / "notes", ignored)) {
          fs::remove_all(entry.path(), ignored);
        }
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Report("end", done);
    std::printf("%d sign-in + send cycles in %.1f s (%.1f ms each), %d failed%s\n", done, seconds,
                1000.0 * seconds / done, failed,
                done < cycles ? " (stopped at the time limit)" : "");
    dlclose(plugin);
    status = failed == 0 ? 0 : 1;
  }
  fs::remove_all(dir);
  return status;
}
