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

// What was stored of one accepted note, as the page of received notes
// shows it.
struct StoredResource {
  std::string storedName;  // the file's name under resources/
  std::string fileName;    // as the note sent it (may be empty)
  std::string mime;
  std::int64_t size = 0;
  std::string md5Hex;  // the body's digest, checked on receipt
};

struct StoredNote {
  std::string folder;  // 0001, 0002, ...
  std::string title;
  std::string notebookGuid;
  std::int64_t receivedMilliseconds = 0;  // since the Unix epoch
  std::vector<StoredResource> resources;
};

// How a stored resource file compares with the body that arrived.
enum class StoredState { kMatches, kDiffers, kMissing };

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

  // The notes stored since the start, oldest first.
  std::vector<StoredNote> Notes() const;
  // The note stored in `folder` since the start, if any.
  std::optional<StoredNote> Find(std::string_view folder) const;

  const std::filesystem::path& NotesDir() const { return notesDir_; }
  std::filesystem::path ResourceFile(const StoredNote& note, const StoredResource& resource) const;
  // Reads the stored file again and compares its size and MD5 with what
  // arrived, so a file changed or lost on disk afterwards shows.
  StoredState Check(const StoredNote& note, const StoredResource& resource) const;

 private:
  const std::filesystem::path notesDir_;
  mutable std::mutex mutex_;
  unsigned next_ = 1;
  std::vector<StoredNote> notes_;
};

}  // namespace quillbox::standin
