// A file system for tests that hands every call to another one (the
// platform's by default), except that the first call of each kind fails the
// way the system fails: a folder that cannot be read, a folder that cannot
// be made, a file that cannot be opened. It shows how a room copes with
// each failure, and that the next call goes through again.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace quillbox::test {

class FaultyFileSystem final : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& inner = platform::SystemFileSystem())
      : inner_(inner) {}

  std::optional<std::vector<platform::FolderEntry>> ListFolder(WideView path) override {
    if (listCalls++ == 0) {
      return std::nullopt;
    }
    return inner_.ListFolder(path);
  }

  bool MakeFolder(WideView path) override {
    if (makeCalls++ == 0) {
      return false;
    }
    return inner_.MakeFolder(path);
  }

  std::unique_ptr<platform::ReadableFile> OpenForReading(WideView path) override {
    if (openCalls++ == 0) {
      throw platform::FileError("cannot open " + ToUtf8(path) + ": injected failure");
    }
    return inner_.OpenForReading(path);
  }

  // The calls of each kind so far, the failed first one included.
  int listCalls = 0;
  int makeCalls = 0;
  int openCalls = 0;

 private:
  platform::FileSystem& inner_;
};

}  // namespace quillbox::test
