/*
 * Copies a body's segments, each either bytes in memory or a range of a file, in order into the
 * caller's buffer. The position is a segment index plus an offset within that segment, and one
 * Read may cross several segments. Seek works out that pair afresh and drops the open file, so the
 * next Read of a file range opens and checks it again.
 */
#include "http/body_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>

#include "platform/text.h"

namespace quillbox::http {

bool BodyReader::Seek(uint64_t position) {
  file_.reset();
  segment_ = 0;
  offset_ = 0;
  for (const auto& segment : body_.segments) {
    const uint64_t length = std::holds_alternative<std::string>(segment)
                                ? std::get<std::string>(segment).size()
                                : std::get<FileRange>(segment).length;
    // With segments of 10 and 5 bytes, position 12 passes the first and lands at offset 2 of the
    // second. Position 15 is the end of the body and succeeds; 16 leaves 1 over and fails.
    if (position < length) {
      offset_ = position;
      return true;
    }
    position -= length;
    ++segment_;
  }
  return position == 0;
}

size_t BodyReader::Read(char* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size && segment_ < body_.segments.size()) {
    const auto& segment = body_.segments[segment_];
    if (const auto* bytes = std::get_if<std::string>(&segment)) {
      const size_t count = std::min(size - filled, bytes->size() - static_cast<size_t>(offset_));
      std::memcpy(buffer + filled, bytes->data() + offset_, count);
      filled += count;
      offset_ += count;
      if (offset_ == bytes->size()) {
        NextSegment();
      }
      continue;
    }
    const auto& range = std::get<FileRange>(segment);
    // Tested before the file is opened, so the file of an empty range is never touched.
    if (offset_ == range.length) {
      NextSegment();  // an empty range
      continue;
    }
    if (!file_) {
      platform::FileSystem& files =
          range.files != nullptr ? *range.files : platform::SystemFileSystem();
      file_ = files.OpenForReading(FromUtf8(range.path));
      CheckUnchanged(range, "since it was examined");
    }
    const uint64_t wanted = std::min<uint64_t>(size - filled, range.length - offset_);
    const size_t got =
        file_->ReadAt(range.offset + offset_, buffer + filled, static_cast<size_t>(wanted));
    // At least one byte was asked for, so 0 means the file has ended; a shorter read just goes
    // round the loop again.
    if (got == 0) {
      throw platform::FileError("the file " + range.path + " ended before the " +
                                std::to_string(range.length) + " bytes from offset " +
                                std::to_string(range.offset) + " were read");
    }
    filled += got;
    offset_ += got;
    if (offset_ == range.length) {
      // Checked before the range's last bytes are handed over, so a changed
      // file never completes the request.
      CheckUnchanged(range, "while it was sent");
      NextSegment();
    }
  }
  return filled;
}

void BodyReader::CheckUnchanged(const FileRange& range, const char* when) const {
  if (range.expected && file_->Identity() != *range.expected) {
    throw platform::FileError("the file " + range.path + " changed " + when);
  }
}

void BodyReader::NextSegment() {
  // Without this, the next file range would be read from the previous range's file.
  file_.reset();
  ++segment_;
  offset_ = 0;
}

}  // namespace quillbox::http
