/*
 * Converts between bytes and UTF-16 units one for one, checks UTF-8 by decoding it whole, and
 * carries text from and to the host's string types.
 */
#include "platform/text.h"

#include <cstdint>
#include <limits>

#include "util/utf.h"

namespace quillbox {

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  return util::DecodeUtf8(text);
}

bool IsValidUtf8(std::string_view text) {
  return DecodeUtf8(text).has_value();
}

std::string NarrowLowBytes(WideView text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(text[i] & 0xFF);
  }
  return out;
}

WideString WidenBytes(std::string_view bytes) {
  WideString out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Through unsigned char, byte 0xE9 gives 0x00E9; a signed char would sign-extend it to 0xFFE9.
    out[i] = static_cast<unsigned char>(bytes[i]);
  }
  return out;
}

WideView HostText(const char16_t* text) {
  if (text == nullptr) {
    return {};
  }
  return WideView(text);
}

BSTR MakeHostString(WideView text) {
  // Keeps the cast below lossless and the doubled byte count within 32 bits.
  if (text.size() > std::numeric_limits<uint32_t>::max() / 4) {
    return nullptr;
  }
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

WideString Ascii(std::string_view text) {
  return WidenBytes(text);
}

}  // namespace quillbox
