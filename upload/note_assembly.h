// Note assembly: the queued files become one Evernote note, one resource per
// file in queue order, and ENML content that names every resource by its
// MIME type and MD5 digest.
//
// The files are not held in memory. Each is read once here, in pieces, for
// its size and digest; its resource body is then a range of the file, read
// again while the note is sent, and the send fails if the file is no longer
// the one that was read here. Files go through the file-system seam and
// digests through the platform's MD5. Runs on the host's thread.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "evernote/types.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "upload/upload_queue.h"

namespace quillbox::upload {

// The largest file a resource can carry: its size travels as a signed
// 32-bit number.
inline constexpr uint64_t kMaxResourceBytes = std::numeric_limits<int32_t>::max();

// The name without its last extension: everything before the last ".", or
// the whole name when it has none. Nothing else changes.
WideString TitleFromFileName(WideView name);

// Fills `data` from the file at `path`: `size`, `bodyHash` (the 16 raw
// bytes of the MD5 digest) and `body` (a range over the whole file that
// expects the file as it was read here; an empty file's body is the empty
// text), all marked as set, and gives the digest as 32 lower-case hex
// digits in `hashHex`. Throws platform::FileError, leaving `data` and
// `hashHex` as they were, when the file cannot be opened or is not a
// regular file, is larger than kMaxResourceBytes, reads short, or changes
// while it is read.
void LoadFileData(platform::FileSystem& files, WideView path, evernote::Data& data,
                  std::string& hashHex);

// The note for a non-empty queue: `title` from the last entry's destination
// name (UTF-8, without its extension), `content` the ENML document, and
// `resources` one per entry with `data` (LoadFileData of the local path),
// `mime` (MimeTypeForPath of the local path) and `attributes` with only
// `fileName` (the whole destination name in UTF-8). Nothing else is set.
// Throws platform::FileError as LoadFileData does, for the first file that
// fails.
evernote::Note AssembleNote(platform::FileSystem& files, const UploadQueue& queue);

}  // namespace quillbox::upload
