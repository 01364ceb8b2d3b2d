// The file system seam over POSIX: paths are UTF-8, links are followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace quillbox::platform {

namespace {

std::string Reason(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.size = static_cast<uint64_t>(info.st_size);
  identity.modifiedNanoseconds =
      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.fileId = static_cast<uint64_t>(info.st_ino);
  return identity;
}

class PosixFile final : public ReadableFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  FileIdentity Identity() const override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      throw FileError(Reason("cannot examine", path_, errno));
    }
    return IdentityOf(info);
  }

  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t length) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
      if (got >= 0) {
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) {
        throw FileError(Reason("cannot read", path_, errno));
      }
    }
  }

 private:
  int fd_;
  std::string path_;
};

// The kind of what the entry names, so a link to a folder is a folder and a
// dangling link a file. The entry itself tells the kind on most file
// systems; only links and entries of unknown kind need a look.
EntryKind KindOf(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return entry.d_type == DT_DIR ? EntryKind::kFolder : EntryKind::kFile;
  }
  struct stat info {};
  return fstatat(dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode)
             ? EntryKind::kFolder
             : EntryKind::kFile;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

class PosixFileSystem final : public FileSystem {
 public:
  std::optional<std::vector<FolderEntry>> ListFolder(WideView path) override {
    const std::unique_ptr<DIR, DirCloser> dir(opendir(ToUtf8(path).c_str()));
    if (!dir) {
      return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = readdir(dir.get())) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == ".." || !IsValidUtf8(name)) {
        continue;
      }
      entries.push_back(FolderEntry{FromUtf8(name), KindOf(dir.get(), *entry)});
    }
    return entries;
  }

  bool MakeFolder(WideView path) override {
    const std::string narrow = ToUtf8(path);
    if (::mkdir(narrow.c_str(), 0777) == 0) {
      return true;
    }
    struct stat info {};
    return errno == EEXIST && ::stat(narrow.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  std::unique_ptr<ReadableFile> OpenForReading(WideView path) override {
    const std::string narrow = ToUtf8(path);
    // O_NONBLOCK so that a FIFO (or a device) in place of a file cannot
    // block the open until a writer comes; it is refused below, and for a
    // regular file the flag changes nothing.
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      throw FileError(Reason("cannot open", narrow, errno));
    }
    auto file = std::make_unique<PosixFile>(fd, narrow);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      throw FileError(Reason("cannot examine", narrow, errno));
    }
    if (!S_ISREG(info.st_mode)) {
      throw FileError("not a regular file: " + narrow);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      throw FileError(Reason("cannot open", narrow, errno));
    }
    return file;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace quillbox::platform
