// Code points and their UTF-8 and UTF-16 forms, for every room that turns
// one into the other. Pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::util {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Appends the UTF-8 or UTF-16 form of `c`, which must be a code point that
// is not a surrogate.
void AppendUtf8(std::string& out, char32_t c);
void AppendUtf16(std::u16string& out, char32_t c);

// Decodes the UTF-8 sequence at `i` and moves `i` past it. Gives nothing
// for a sequence that is not well-formed (overlong, a surrogate, past
// U+10FFFF, cut short), and then moves `i` past the bytes that belong to
// it, so a caller that goes on resynchronises at the next sequence.
std::optional<char32_t> NextUtf8CodePoint(std::string_view text, std::size_t& i);

// The code points of well-formed UTF-8, or nothing.
std::optional<std::u32string> DecodeUtf8(std::string_view text);

}  // namespace quillbox::util
