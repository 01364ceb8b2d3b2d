// The digests over the system's cryptography (BCrypt, CNG): MD5, and SHA-1
// as HMAC.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <stdexcept>

#include "platform/hashing.h"
#include "platform/in_pieces.h"

namespace quillbox::platform {

namespace {

constexpr std::size_t kPiece = 1u << 30;  // BCryptHashData takes a ULONG length

// Owns one provider and one hash made from it. Open comes first and only once, since a second call
// would overwrite handles still held; then any number of Update calls, then one Finish.
class HashHandle {
 public:
  HashHandle() = default;
  ~HashHandle() {
    // The hash goes before the provider it was created from. Either handle may be null after a
    // failed Open.
    if (hash_ != nullptr) {
      BCryptDestroyHash(hash_);
    }
    if (algorithm_ != nullptr) {
      BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
  }
  HashHandle(const HashHandle&) = delete;
  HashHandle& operator=(const HashHandle&) = delete;

  // Opens `algorithm` (with `key` as HMAC when given); false on failure.
  bool Open(const wchar_t* algorithm, const std::string_view* key) {
    // The secret given to BCryptCreateHash takes effect as an HMAC key only if the provider was
    // opened with this flag.
    const ULONG flags = key != nullptr ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm_, algorithm, nullptr, flags))) {
      algorithm_ = nullptr;
      return false;
    }
    // An empty key still needs a buffer to point at.
    static UCHAR noKey = 0;
    auto* secret = key != nullptr && !key->empty()
                       ? reinterpret_cast<PUCHAR>(const_cast<char*>(key->data()))
                       : &noKey;
    const ULONG secretLength = key != nullptr ? static_cast<ULONG>(key->size()) : 0;
    if (!BCRYPT_SUCCESS(
            BCryptCreateHash(algorithm_, &hash_, nullptr, 0, secret, secretLength, 0))) {
      // The provider stays open here; the destructor closes it.
      hash_ = nullptr;
      return false;
    }
    return true;
  }

  bool Update(const void* data, std::size_t length) {
    // BCryptHashData takes a non-const pointer but only reads the bytes. With 2.5 GiB the calls
    // get 1 GiB, 1 GiB and 0.5 GiB; with no bytes there is no call and the result is true.
    return InPieces(
        static_cast<unsigned char*>(const_cast<void*>(data)), length, kPiece,
        [this](unsigned char* bytes, std::size_t piece) {
          return BCRYPT_SUCCESS(BCryptHashData(hash_, bytes, static_cast<ULONG>(piece), 0));
        });
  }

  bool Finish(unsigned char* out, std::size_t length) {
    // BCrypt wants exactly the digest's length here: 16 for MD5, 20 for SHA-1.
    return BCRYPT_SUCCESS(BCryptFinishHash(hash_, out, static_cast<ULONG>(length), 0));
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

struct Md5::State {
  HashHandle hash;
};

Md5::Md5() : state_(std::make_unique<State>()) {
  // If this throws, ~Md5 does not run, but state_ is already built, so its HashHandle still
  // releases what Open acquired.
  if (!state_->hash.Open(BCRYPT_MD5_ALGORITHM, nullptr)) {
    throw std::runtime_error("cannot start an MD5 digest");
  }
}

// Defaulted here because unique_ptr can delete State only where the type is complete.
Md5::~Md5() = default;

void Md5::Update(const void* data, std::size_t length) {
  if (length != 0 && !state_->hash.Update(data, length)) {
    throw std::runtime_error("cannot compute an MD5 digest");
  }
}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  if (!state_->hash.Finish(digest.data(), digest.size())) {
    throw std::runtime_error("cannot compute an MD5 digest");
  }
  return digest;
}

std::string HmacSha1(std::string_view key, std::string_view message) {
  HashHandle hash;
  unsigned char digest[20];
  if (!hash.Open(BCRYPT_SHA1_ALGORITHM, &key) || !hash.Update(message.data(), message.size()) ||
      !hash.Finish(digest, sizeof digest)) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace quillbox::platform
