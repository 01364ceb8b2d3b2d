/*
 * Wraps OpenSSL's digest, HMAC and random calls and does its own hex and Base64 text. Digests come
 * back as raw bytes in a std::string, which may hold zero bytes, and pass through Hex or Base64
 * when text is needed. RandomHex and NewGuid both draw from RandomBytes and format with Hex. A
 * failing OpenSSL call becomes a std::runtime_error, so no caller sees a partial result.
 */
#include "standin/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace quillbox::standin {

std::string Md5(std::string_view bytes) {
  // The buffer fits OpenSSL's largest digest; `length`, 16 for MD5, decides how much of it goes
  // into the string.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

Md5Stream::Md5Stream() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
    // A constructor that throws gets no destructor call, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("MD5 digest failed");
  }
}

Md5Stream::~Md5Stream() {
  EVP_MD_CTX_free(context_);
}

void Md5Stream::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
}

// Finalising ends the digest, so call this once per object and give no more bytes afterwards.
std::string Md5Stream::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, digest, &length) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string HmacSha1(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
           &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA1 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing low bytes count as zero and '=' fills the unused places: "M" (0x4D) gives
    // indexes 19 and 16, so "TQ==", and "Ma" gives "TWE=".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) {
      v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    }
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xFF would give a negative table
    // index.
    const auto byte = static_cast<unsigned char>(ch);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

namespace {

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("random generator failed");
  }
  return bytes;
}

}  // namespace

std::string RandomHex(std::size_t count) {
  return Hex(RandomBytes(count));
}

std::string NewGuid() {
  std::string bytes = RandomBytes(16);
  // The high half of byte 6 becomes the version digit 4 (0xAB turns into 0x4B), and the top two
  // bits of byte 8 become the variant 10 (0xFF turns into 0xBF).
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80);
  const std::string hex = Hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads the same count from both sides, so unequal lengths must be ruled out
  // first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quillbox::standin
