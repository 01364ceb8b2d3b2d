#include "platform/text.h"

#include <cstdint>
#include <limits>

namespace quillbox {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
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

void AppendUtf16(WideString& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one sequence at `i`; gives the code point and advances `i`, or
// gives nothing and advances past the bytes that belong to the bad sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& i) {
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
    ++i;
    return std::nullopt;
  }
  std::size_t j = 1;
  for (; j <= extra && i + j < text.size(); ++j) {
    const auto b = static_cast<unsigned char>(text[i + j]);
    if ((b & 0xC0) != 0x80) {
      break;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += j;
  if (j <= extra || c < min || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
    return std::nullopt;
  }
  return c;
}

}  // namespace

std::string ToUtf8(WideView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

WideString FromUtf8(std::string_view text) {
  WideString out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    AppendUtf16(out, NextCodePoint(text, i).value_or(kReplacement));
  }
  return out;
}

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = NextCodePoint(text, i);
    if (!c) {
      return std::nullopt;
    }
    out.push_back(*c);
  }
  return out;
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
  if (text.size() > std::numeric_limits<uint32_t>::max() / 4) {
    return nullptr;
  }
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

WideString Ascii(std::string_view text) {
  return WidenBytes(text);
}

}  // namespace quillbox
