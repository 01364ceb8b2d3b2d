// Strong random bytes from the system's preferred generator (BCrypt, CNG).
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "platform/in_pieces.h"
#include "platform/random.h"

namespace quillbox::platform {
namespace {

class BcryptRandom final : public RandomSource {
 public:
  bool Fill(void* data, std::size_t length) override {
    // BCryptGenRandom takes a ULONG length.
    return InPieces(
        static_cast<unsigned char*>(data), length, 1u << 30,
        [](unsigned char* bytes, std::size_t piece) {
          return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(piece),
                                                BCRYPT_USE_SYSTEM_PREFERRED_RNG));
        });
  }
};

}  // namespace

RandomSource& SystemRandom() {
  static BcryptRandom random;
  return random;
}

}  // namespace quillbox::platform
