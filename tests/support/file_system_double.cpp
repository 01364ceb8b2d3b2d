/*
 * Passes folder and file calls on to the platform's file system, bending the results where a test
 * has set faults. Each opening is counted per path, and that count picks the Fault which either
 * refuses the open or goes with the real file into a FaultyFile. Paths are matched by their exact
 * text.
 */
#include "support/file_system_double.h"

#include <algorithm>
#include <utility>

namespace quillbox::test {

namespace {

class FaultyFile final : public platform::ReadableFile {
 public:
  FaultyFile(std::unique_ptr<platform::ReadableFile> file, FileSystemDouble::Fault fault)
      : file_(std::move(file)), fault_(fault) {}

  platform::FileIdentity Identity() const override {
    platform::FileIdentity identity = file_->Identity();
    if (fault_.reportedSize) {
      identity.size = *fault_.reportedSize;
    }
    if (fault_.changesAfterFirstRead && read_) {
      // One second later, so the change shows even at whole-second resolution. Before the first
      // ReadAt the real time is given.
      identity.modifiedNanoseconds += 1000000000;
    }
    return identity;
  }

  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t length) override {
    read_ = true;
    if (fault_.endsAfter) {
      if (offset >= *fault_.endsAfter) {
        return 0;
      }
      // With endsAfter 100, a read of 20 bytes at offset 90 is cut to 10. The check above keeps
      // the subtraction from wrapping.
      length = static_cast<std::size_t>(std::min<uint64_t>(length, *fault_.endsAfter - offset));
    }
    return file_->ReadAt(offset, buffer, length);
  }

 private:
  std::unique_ptr<platform::ReadableFile> file_;
  FileSystemDouble::Fault fault_;
  bool read_ = false;
};

}  // namespace

void FileSystemDouble::SetFaults(WideView path, std::vector<Fault> perOpening) {
  // Replaces the earlier list but leaves the count alone: after two openings, a new list is
  // entered at its third entry.
  faults_[WideString(path)] = std::move(perOpening);
}

int FileSystemDouble::Openings(WideView path) const {
  const auto found = openings_.find(WideString(path));
  return found == openings_.end() ? 0 : found->second;
}

std::optional<std::vector<platform::FolderEntry>> FileSystemDouble::ListFolder(WideView path) {
  return platform::SystemFileSystem().ListFolder(path);
}

bool FileSystemDouble::MakeFolder(WideView path) {
  if (diskFull) {
    return false;
  }
  return platform::SystemFileSystem().MakeFolder(path);
}

std::unique_ptr<platform::ReadableFile> FileSystemDouble::OpenForReading(WideView path) {
  // Counted before the hook and before any throw, so refused openings count too. The hook runs
  // ahead of the lookup and can still set faults for this opening.
  const int before = openings_[WideString(path)]++;
  if (beforeOpen) {
    beforeOpen(path, before);
  }
  Fault fault;
  if (const auto found = faults_.find(WideString(path));
      found != faults_.end() && !found->second.empty()) {
    // With two faults, openings 0, 1 and 2 take entries 0, 1 and 1.
    fault = found->second[std::min<std::size_t>(static_cast<std::size_t>(before),
                                                found->second.size() - 1)];
  }
  if (fault.refuseOpen) {
    throw platform::FileError("cannot open " + ToUtf8(path) + ": Permission denied");
  }
  return std::make_unique<FaultyFile>(platform::SystemFileSystem().OpenForReading(path), fault);
}

}  // namespace quillbox::test
