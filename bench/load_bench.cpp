// What loading the plug-in costs a host: the time of the first dlopen in a
// fresh process and the number of shared objects it maps, then the host's
// resident memory and open file descriptors before and after many
// load/unload cycles in one process, each cycle initialising the plug-in.
// Prints its figures; asserts nothing.
//
//   load_bench [--runs N] [--cycles N] [PLUGIN]
//
// Each first load runs in a child process of its own, so every one starts
// with nothing of the plug-in's libraries mapped; the cycles run in this
// process afterwards.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_figures.h"

namespace {

int CountLoadedObjects() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info*, size_t, void* data) {
        ++*static_cast<int*>(data);
        return 0;
      },
      &count);
  return count;
}

using quillbox::bench::OpenDescriptors;
using quillbox::bench::ResidentKilobytes;

struct FirstLoad {
  double milliseconds = 0;
  int objectsAdded = 0;
};

// Loads the plug-in once in a child process; false when it cannot.
bool MeasureFirstLoad(const char* plugin, FirstLoad& out) {
  int fds[2];
  if (pipe(fds) != 0) {
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    FirstLoad load;
    const int before = CountLoadedObjects();
    const auto start = std::chrono::steady_clock::now();
    void* handle = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    const auto end = std::chrono::steady_clock::now();
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", plugin, dlerror());
      _exit(1);
    }
    load.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    load.objectsAdded = CountLoadedObjects() - before;
    const bool written = write(fds[1], &load, sizeof load) == static_cast<ssize_t>(sizeof load);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  const bool read_ = read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return read_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  int cycles = 1000;
  std::string plugin = QUILLBOX_PLUGIN_PATH;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
      cycles = std::max(1, std::atoi(argv[++i]));
    } else if (argv[i][0] != '-') {
      plugin = argv[i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--cycles N] [PLUGIN]\n", argv[0]);
      return 2;
    }
  }

  std::vector<double> times;
  int objects = 0;
  for (int i = 0; i < runs; ++i) {
    FirstLoad load;
    if (!MeasureFirstLoad(plugin.c_str(), load)) {
      return 1;
    }
    times.push_back(load.milliseconds);
    objects = load.objectsAdded;
  }
  std::sort(times.begin(), times.end());
  std::printf("plug-in: %s\n", plugin.c_str());
  std::printf("first load: median %.2f ms, min %.2f ms, max %.2f ms over %d processes\n",
              times[times.size() / 2], times.front(), times.back(), runs);
  std::printf("shared objects the first load maps: %d\n", objects);

  const long before = ResidentKilobytes();
  const int descriptorsBefore = OpenDescriptors();
  for (int i = 0; i < cycles; ++i) {
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", plugin.c_str(), dlerror());
      return 1;
    }
    using Initialize = int32_t (*)(int32_t, int32_t);
    if (auto initialize = reinterpret_cast<Initialize>(dlsym(handle, "DPA_Initialize"))) {
      initialize(1033, 0);
    }
    dlclose(handle);
    if (i == 0) {
      std::printf("after the first cycle: resident %.1f MB, open file descriptors %d\n",
                  static_cast<double>(ResidentKilobytes()) / 1024.0, OpenDescriptors());
    }
  }
  const long after = ResidentKilobytes();
  std::printf("resident memory: %.1f MB before, %.1f MB after %d load/unload cycles\n",
              static_cast<double>(before) / 1024.0, static_cast<double>(after) / 1024.0, cycles);
  std::printf("open file descriptors: %d before, %d after\n", descriptorsBefore, OpenDescriptors());
  return 0;
}
