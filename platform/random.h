// Cryptographically strong random bytes, behind a seam so that tests can
// fix them. Request nonces come from here, never from the C library's
// rand(), whose state belongs to the host. One implementation file per
// platform (random_openssl.cpp here).
#pragma once

#include <cstddef>

namespace quillbox::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `length` bytes at `data`; false when the source cannot deliver
  // (the bytes are then not to be used).
  virtual bool Fill(void* data, std::size_t length) = 0;
};

// The system's strong random source; lives as long as the process.
RandomSource& SystemRandom();

}  // namespace quillbox::platform
