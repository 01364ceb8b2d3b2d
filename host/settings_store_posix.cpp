// The settings store on Linux: POSIX files, mkstemp and rename.
#include "host/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "host/errors.h"

namespace quillbox::host {

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// A name of the user database's home, for processes started without HOME.
std::string PasswdHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

void WriteAll(int fd, std::string_view text, const std::filesystem::path& path) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      throw HostError("cannot write " + path.string() + ": " + Reason(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The six characters mkstemp puts in place of "XXXXXX".
bool IsTemporarySuffix(std::string_view text) {
  if (text.size() != 6) {
    return false;
  }
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// The process id in "PID.XXXXXX", or 0 when the text is not of that form.
pid_t WriterOf(std::string_view rest) {
  const auto dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9 ||
      !IsTemporarySuffix(rest.substr(dot + 1))) {
    return 0;
  }
  pid_t pid = 0;
  for (const char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9') {
      return 0;
    }
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::filesystem::path ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    return xdg;
  }
  const char* home = std::getenv("HOME");
  std::string base = (home != nullptr && home[0] == '/') ? std::string(home) : PasswdHome();
  if (base.empty()) {
    throw HostError("cannot find a folder for the settings: set XDG_CONFIG_HOME or HOME");
  }
  return std::filesystem::path(base) / ".config";
}

std::string ReadTextFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw HostError("cannot read " + path.string() + ": " + Reason(errno));
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw HostError("cannot read " + path.string() + ": " + Reason(error));
    }
    if (n == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // A byte order mark is an editor's habit, not part of the text.
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.erase(0, 3);
  }
  return text;
}

std::optional<std::string> SettingsStore::Read() const {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::nullopt;
    }
    throw HostError("cannot read the stored settings " + path_.string() + ": " + Reason(errno));
  }
  return ReadTextFile(path_);
}

void SettingsStore::RemoveStaleTemporaries() const {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(directory_.c_str()));
  if (!dir) {
    return;
  }
  const std::string prefix = "." + path_.filename().string() + ".";
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix)) {
      continue;
    }
    const std::string_view rest = name.substr(prefix.size());
    bool stale = false;
    if (const pid_t writer = WriterOf(rest); writer > 0) {
      // Its writer is gone: killed mid-write, or the machine went down.
      stale = kill(writer, 0) != 0 && errno == ESRCH;
    } else if (IsTemporarySuffix(rest)) {
      // Named before temporaries carried their writer; no write takes an
      // hour.
      struct stat info {};
      stale = fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
              now - info.st_mtime > 3600;
    }
    if (stale) {
      unlinkat(dirfd(dir.get()), entry->d_name, 0);
    }
  }
}

void SettingsStore::Write(std::string_view text) const {
  std::error_code error;
  std::filesystem::create_directories(directory_.parent_path(), error);
  if (mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) {
    throw HostError("cannot create " + directory_.string() + ": " + Reason(errno));
  }
  RemoveStaleTemporaries();
  // mkstemp makes the file with mode 0600 in the same folder, so the rename
  // below is atomic and no reader ever sees a half-written text. The name
  // carries the writer's process id, so a later write can tell a file left
  // by a writer that died from one being written right now.
  std::string temp =
      (directory_ / ("." + path_.filename().string() + "." + std::to_string(getpid()) + ".XXXXXX"))
          .string();
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    throw HostError("cannot write in " + directory_.string() + ": " + Reason(errno));
  }
  bool stillOpen = true;
  try {
    if (fchmod(fd, 0600) != 0) {
      throw HostError("cannot protect " + temp + ": " + Reason(errno));
    }
    WriteAll(fd, text, temp);
    if (fsync(fd) != 0) {
      throw HostError("cannot write " + temp + ": " + Reason(errno));
    }
    stillOpen = false;
    if (close(fd) != 0) {
      throw HostError("cannot write " + temp + ": " + Reason(errno));
    }
  } catch (...) {
    if (stillOpen) {
      close(fd);
    }
    unlink(temp.c_str());
    throw;
  }
  if (rename(temp.c_str(), path_.c_str()) != 0) {
    const int renameError = errno;
    unlink(temp.c_str());
    throw HostError("cannot store the settings in " + path_.string() + ": " + Reason(renameError));
  }
  // Make the rename itself durable.
  const int dirFd = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

}  // namespace quillbox::host
