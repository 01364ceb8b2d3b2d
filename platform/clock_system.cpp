// The wall clock from the C++ library's system clock.
#include <chrono>

#include "platform/clock.h"

namespace quillbox::platform {
namespace {

class SystemClockImpl final : public Clock {
 public:
  int64_t NowSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace quillbox::platform
