// Figures of the benchmark's own process, read from /proc: memory and open
// file descriptors.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace quillbox::bench {

// A figure in kilobytes of /proc/self/status, by its name with the colon
// ("VmHWM:"), or -1 when /proc cannot tell.
inline long StatusKilobytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) {
      return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
  }
  return -1;
}

// Resident memory in kilobytes (VmRSS), or -1 when /proc cannot tell.
inline long ResidentKilobytes() {
  return StatusKilobytes("VmRSS:");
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
