// What the stand-in's NoteStore does with a received note: the checks the
// service makes before it accepts one (resource digests and sizes, MIME
// types, title, ENML and its en-media references), and the storage of an
// accepted note on disk under DIR/notes/<NNNN>/ with its resource files
// under names that cannot leave the note's folder.
//
// Thread rules: CheckNote is stateless. NoteStorage may be used from any
// thread; numbering and the list of stored notes are guarded by a mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/thrift_wire.h"

namespace quillbox::standin {

struct NoteProblem {
  std::int32_t errorCode = edam::kBadDataFormat;
  std::string parameter;  // the field at fault, as the service names it
  std::string detail;     // for the log
};

// Gives the first fault of the note, or nothing when the service would
// accept it.
std::optional<NoteProblem> CheckNote(const NoteIn& note);

// A file name for a resource body that stays inside its folder: NUL bytes
// dropped; '/', '\\', control characters and bytes that are not UTF-8
// replaced by '_'; leading dots and blanks removed; at most 200 bytes.
// An empty result becomes "resource-<index>".
std::string SafeFileName(std::string_view name, std::size_t index);

class NoteStorage {
 public:
  // Creates DIR/notes when it is missing.
  explicit NoteStorage(std::filesystem::path dataDir);

  // Writes an accepted note and gives its folder name (0001, 0002, ...).
  // Throws std::runtime_error when the disk refuses.
  std::string Store(const NoteIn& note, std::string_view notebookGuid);

  // One line per note stored since the start: folder, title, resource
  // count, separated by tabs.
  std::string Listing() const;

 private:
  const std::filesystem::path notesDir_;
  mutable std::mutex mutex_;
  unsigned next_ = 1;
  std::vector<std::string> listing_;
};

}  // namespace quillbox::standin
