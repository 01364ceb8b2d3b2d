// The file system as the portable rooms see it: list a folder, make a
// folder, open a file for reading. One implementation file per platform
// (file_system_posix.cpp here); tests hand the rooms a double instead.
//
// Paths are wide text as the host gives them; each platform turns them into
// its own form. Used on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text.h"

namespace quillbox::platform {

enum class EntryKind { kFile, kFolder };

struct FolderEntry {
  WideString name;
  EntryKind kind = EntryKind::kFile;
};

// What an open file is: its size, its last modification and where it lives.
// A file grown, shrunk or rewritten since an earlier look shows a different
// identity.
struct FileIdentity {
  uint64_t size = 0;
  int64_t modifiedNanoseconds = 0;
  uint64_t volume = 0;  // device or volume serial number
  uint64_t fileId = 0;  // inode or file index
  bool operator==(const FileIdentity&) const = default;
};

// A file could not be opened or read. The message names the path and the
// system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The file's identity as it is now (asked of the open file, not the path).
  // Throws FileError when the system cannot tell.
  virtual FileIdentity Identity() const = 0;
  // Reads up to `length` bytes at `offset` into `buffer`; gives the number
  // read, 0 at the end of the file. Throws FileError.
  virtual std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t length) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The entries of the folder at `path` (without "." and ".."), each with
  // the kind of what it names: a link to a folder is a folder. Names the
  // system cannot give as text are left out. Nothing when the folder cannot
  // be read.
  virtual std::optional<std::vector<FolderEntry>> ListFolder(WideView path) = 0;
  // Makes the folder at `path` (its parent must exist); true when a folder
  // is there afterwards, made now or before.
  virtual bool MakeFolder(WideView path) = 0;
  // Opens the regular file at `path` for reading, others may read it too.
  // Throws FileError when it cannot be opened or is not a regular file.
  virtual std::unique_ptr<ReadableFile> OpenForReading(WideView path) = 0;
};

// The platform's own file system.
FileSystem& SystemFileSystem();

}  // namespace quillbox::platform
