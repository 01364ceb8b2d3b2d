// The UTF-8 conversions of user text with the system's code-page
// conversion (MultiByteToWideChar, WideCharToMultiByte) and no flags: an
// unpaired surrogate or an invalid sequence becomes U+FFFD.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/text.h"
#include "util/utf.h"

namespace quillbox {

namespace {

// The system's calls take int lengths; longer texts go in pieces that end
// on a character boundary.
constexpr std::size_t kPiece = INT_MAX / 4;

}  // namespace

std::string ToUtf8(WideView text) {
  std::string out;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kPiece);
    // Keep a surrogate pair together.
    if (length < text.size() && util::IsHighSurrogate(text[length - 1])) {
      --length;
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
      // A conversion that yields nothing gives the empty text.
      return {};
    }
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide, units, out.data() + at, bytes, nullptr, nullptr);
    text.remove_prefix(length);
  }
  return out;
}

WideString FromUtf8(std::string_view text) {
  WideString out;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kPiece);
    // End the piece before a sequence it would cut: back over continuation
    // bytes to their lead byte.
    if (length < text.size()) {
      while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
      }
      if (length == 0) {
        length = std::min(text.size(), kPiece);
      }
    }
    const int bytes = static_cast<int>(length);
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (units <= 0) {
      return {};
    }
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, reinterpret_cast<wchar_t*>(out.data() + at),
                        units);
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace quillbox
