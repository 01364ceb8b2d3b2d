// Digests the portable rooms need: MD5 of resource bodies, read in pieces,
// and HMAC-SHA1 for request signatures. One implementation file per
// platform (hashing_openssl.cpp here); hashing.cpp holds what they share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillbox::platform {

using Md5Digest = std::array<uint8_t, 16>;

// MD5 over bytes given in pieces. Throws std::runtime_error when the
// platform's digest cannot be started or fed (it never can on a working
// system), std::bad_alloc when memory runs out.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, std::size_t length);
  // The digest of everything given; the object is spent afterwards.
  Md5Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// MD5 of one buffer.
Md5Digest Md5Of(std::string_view bytes);

// The 20 raw bytes of HMAC-SHA1 (RFC 2104) of `message` under `key`, or an
// empty text when the platform's digest fails.
std::string HmacSha1(std::string_view key, std::string_view message);

}  // namespace quillbox::platform
