// Reads a request body segment by segment, for the transfers that send it
// in pieces (the curl and WinHTTP transfers alike).
//
// File ranges are opened through the file-system seam when their turn
// comes and read in the pieces asked for, so memory stays at the caller's
// buffer whatever the size. A file that cannot be opened, that ends before
// its range does, or that is no longer the file the range expects (checked
// when it is opened and again before its last bytes are handed over) fails
// the read: a body shorter than the length announced, or one that does not
// match what the caller examined, is never completed.
//
// Used by one thread at a time; the body must outlive the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "http/transfer.h"
#include "platform/file_system.h"

namespace quillbox::http {

class BodyReader {
 public:
  explicit BodyReader(const Body& body) : body_(body) {}

  // Fills up to `size` bytes and gives how many; 0 only at the end of the
  // body. Throws platform::FileError when a file range fails.
  size_t Read(char* buffer, size_t size);

  // Moves to an absolute position in the body (a resend from the start, or
  // from where a peer asks); false when the body is shorter.
  bool Seek(uint64_t position);

 private:
  void CheckUnchanged(const FileRange& range, const char* when) const;
  void NextSegment();

  const Body& body_;
  size_t segment_ = 0;
  uint64_t offset_ = 0;  // within the current segment
  std::unique_ptr<platform::ReadableFile> file_;
};

}  // namespace quillbox::http
