// The wall clock, behind a seam so that tests can fix the time a request
// is signed at. One implementation file per platform (clock_system.cpp).
#pragma once

#include <cstdint>

namespace quillbox::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since 1970-01-01 00:00 UTC.
  virtual int64_t NowSeconds() = 0;
};

// The system's clock; lives as long as the process.
Clock& SystemClock();

}  // namespace quillbox::platform
