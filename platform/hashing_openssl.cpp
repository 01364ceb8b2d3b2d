// The digests over OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "platform/hashing.h"

namespace quillbox::platform {

struct Md5::State {
  EVP_MD_CTX* context = nullptr;
  // EVP_MD_CTX_free accepts null, so a failed allocation in the constructor needs no special case.
  ~State() { EVP_MD_CTX_free(context); }
};

Md5::Md5() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // A throw here leaves state_ to free the context, as members already built are destroyed.
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("cannot start an MD5 digest");
  }
}

// State must be complete where unique_ptr deletes it, hence not in the header.
Md5::~Md5() = default;

void Md5::Update(const void* data, std::size_t length) {
  if (length != 0 && EVP_DigestUpdate(state_->context, data, length) != 1) {
    throw std::runtime_error("cannot compute an MD5 digest");
  }
}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  unsigned int size = 0;
  // The size must come out as 16, or the array would be only partly filled.
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size()) {
    throw std::runtime_error("cannot compute an MD5 digest");
  }
  return digest;
}

std::string HmacSha1(std::string_view key, std::string_view message) {
  // Room for the largest digest; HMAC sets size to the 20 bytes SHA-1 gives, and only those are
  // returned.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
           &size) == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace quillbox::platform
