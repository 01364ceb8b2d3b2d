// Digests, HMAC, Base64 and random identifiers for the stand-in, on
// OpenSSL's EVP interfaces. Every function is stateless and may be called
// from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace quillbox::standin {

// The 16 raw bytes of the MD5 digest of `bytes`.
std::string Md5(std::string_view bytes);

// The same digest of bytes given piece by piece.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void Update(std::string_view bytes);
  std::string Finish();

 private:
  evp_md_ctx_st* context_;
};

// The 20 raw bytes of HMAC-SHA1 (RFC 2104) of `message` under `key`.
std::string HmacSha1(std::string_view key, std::string_view message);

// RFC 4648 Base64 with padding, no line breaks.
std::string Base64(std::string_view bytes);

// Lower-case hexadecimal text of `bytes`, two digits per byte.
std::string Hex(std::string_view bytes);

// `count` random bytes from OpenSSL's generator, as lower-case hex text.
std::string RandomHex(std::size_t count);

// A random (version 4) UUID in its usual text form, for note and resource guids.
std::string NewGuid();

// Compares without an early exit, so a signature or verifier check does
// not tell an attacker how much of a guess was right.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace quillbox::standin
