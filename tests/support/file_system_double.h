// A file system over the platform's own that a test can make misbehave for
// one path, opening by opening: refuse the open, report another size, end a
// file early, or show the file changed once it has been read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace quillbox::test {

class FileSystemDouble : public platform::FileSystem {
 public:
  struct Fault {
    bool refuseOpen = false;                              // as for a file without read permission
    std::optional<uint64_t> reportedSize = std::nullopt;  // the size Identity() gives
    std::optional<uint64_t> endsAfter = std::nullopt;     // reads from this offset on give 0
    bool changesAfterFirstRead = false;                   // Identity() shows a new time once read
  };

  // Faults for the first, second, ... opening of `path`; later openings
  // take the last one.
  void SetFaults(WideView path, std::vector<Fault> perOpening);
  // Called before every opening, with the path and how often it was opened
  // before.
  std::function<void(WideView path, int openedBefore)> beforeOpen;
  int Openings(WideView path) const;
  // Every folder made fails, as on a full disk (mkdir gives ENOSPC).
  bool diskFull = false;

  std::optional<std::vector<platform::FolderEntry>> ListFolder(WideView path) override;
  bool MakeFolder(WideView path) override;
  std::unique_ptr<platform::ReadableFile> OpenForReading(WideView path) override;

 private:
  std::map<WideString, std::vector<Fault>> faults_;
  std::map<WideString, int> openings_;
};

}  // namespace quillbox::test
