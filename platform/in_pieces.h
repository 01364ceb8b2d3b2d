// Feeding a buffer of any size to a system call whose length parameter is
// narrower than std::size_t (an int, a ULONG): the buffer goes in pieces of
// at most `maxPiece` bytes. Portable; the platform files share it.
#pragma once

#include <algorithm>
#include <cstddef>

namespace quillbox::platform {

// Calls `take(bytes, piece)` for consecutive pieces of the `length` bytes at
// `data`, each at most `maxPiece` (> 0) bytes long; false as soon as one
// call gives false, true when all did (or there were no bytes).
template <typename Take>
bool InPieces(unsigned char* data, std::size_t length, std::size_t maxPiece, Take take) {
  while (length > 0) {
    const std::size_t piece = std::min(length, maxPiece);
    if (!take(data, piece)) {
      return false;
    }
    data += piece;
    length -= piece;
  }
  return true;
}

}  // namespace quillbox::platform
