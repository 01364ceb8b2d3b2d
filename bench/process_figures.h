// Figures of the benchmark's own process, read from /proc: resident memory
// and open file descriptors.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace quillbox::bench {

// Resident memory in kilobytes (VmRSS), or -1 when /proc cannot tell.
inline long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

// The process's open file descriptors, not counting the listing's own.
inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    --count;
  }
  return count;
}

}  // namespace quillbox::bench
