// Strong random bytes from the system's preferred generator (BCrypt, CNG).
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>

#include "platform/random.h"

namespace quillbox::platform {
namespace {

class BcryptRandom final : public RandomSource {
 public:
  bool Fill(void* data, std::size_t length) override {
    auto* bytes = static_cast<unsigned char*>(data);
    while (length > 0) {
      const std::size_t piece = std::min<std::size_t>(length, 1u << 30);
      if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(piece),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return false;
      }
      bytes += piece;
      length -= piece;
    }
    return true;
  }
};

}  // namespace

RandomSource& SystemRandom() {
  static BcryptRandom random;
  return random;
}

}  // namespace quillbox::platform
