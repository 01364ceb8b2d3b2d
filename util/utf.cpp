/*
 * Converts between code points and their UTF-8 and UTF-16 units. The appenders rely on the caller
 * for a valid code point, while the decoder checks what it reads. DecodeUtf8 drives
 * NextUtf8CodePoint with one shared index and gives up at the first bad sequence.
 */
#include "util/utf.h"

namespace quillbox::util {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes 0xC3 0xA9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Twenty bits are left, ten for each surrogate: U+1F600 leaves 0xF600, which gives 0xD83D
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

std::optional<char32_t> NextUtf8CodePoint(std::string_view text, std::size_t& i) {
  // The caller must keep i below text.size(); it is not checked here.
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    // A stray continuation byte or 0xF8 and above cannot start a sequence. Stepping over it keeps
    // a caller's loop moving.
    ++i;
    return std::nullopt;
  }
  std::size_t j = 1;
  for (; j <= extra && i + j < text.size(); ++j) {
    const auto b = static_cast<unsigned char>(text[i + j]);
    // The byte that breaks the sequence is not consumed, since it may start the next one.
    if ((b & 0xC0) != 0x80) {
      break;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += j;
  // A j still within extra means the sequence was cut short. The minimum catches overlong forms:
  // 0xC0 0x80 decodes to 0, below 0x80.
  if (j <= extra || c < min || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
    return std::nullopt;
  }
  return c;
}

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = NextUtf8CodePoint(text, i);
    if (!c) {
      return std::nullopt;
    }
    out.push_back(*c);
  }
  return out;
}

}  // namespace quillbox::util
