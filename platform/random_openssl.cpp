// Strong random bytes from OpenSSL's RAND_bytes.
#include <openssl/rand.h>

#include <climits>

#include "platform/in_pieces.h"
#include "platform/random.h"

namespace quillbox::platform {
namespace {

class OpenSslRandom final : public RandomSource {
 public:
  bool Fill(void* data, std::size_t length) override {
    // RAND_bytes takes an int count, so no piece may be longer than INT_MAX.
    return InPieces(static_cast<unsigned char*>(data), length, INT_MAX,
                    [](unsigned char* bytes, std::size_t piece) {
                      // Failure can be 0 or -1, and -1 would pass as true, so only 1 counts as
                      // success.
                      return RAND_bytes(bytes, static_cast<int>(piece)) == 1;
                    });
  }
};

}  // namespace

RandomSource& SystemRandom() {
  static OpenSslRandom random;
  return random;
}

}  // namespace quillbox::platform
