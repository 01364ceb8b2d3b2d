// The two kinds of failure the host itself reports, besides a plug-in that
// cannot be loaded (plugin_library.h). Each maps to one exit status.
#pragma once

#include <stdexcept>

namespace quillbox::host {

// The command line (or a shell line) is wrong: exit status 2, with usage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the host reads or writes cannot be used, or a text cannot be
// edited: exit status 4.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit statuses, as the usage text documents them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitPluginFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLoad = 3;
inline constexpr int kExitHost = 4;

}  // namespace quillbox::host
