// Strong random bytes from OpenSSL's RAND_bytes.
#include <openssl/rand.h>

#include <climits>

#include "platform/random.h"

namespace quillbox::platform {
namespace {

class OpenSslRandom final : public RandomSource {
 public:
  bool Fill(void* data, std::size_t length) override {
    auto* bytes = static_cast<unsigned char*>(data);
    while (length > 0) {
      const std::size_t piece = length > INT_MAX ? INT_MAX : length;
      if (RAND_bytes(bytes, static_cast<int>(piece)) != 1) {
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
  static OpenSslRandom random;
  return random;
}

}  // namespace quillbox::platform
