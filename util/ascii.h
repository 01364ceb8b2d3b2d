// ASCII-only text helpers shared by every room: case folding and trimming
// that ignore the locale, so a Turkish or German environment never changes
// how a scheme, an extension or a header name compares.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillbox::util {

// "A".."Z" become "a".."z"; every other unit is left as it is.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char16_t AsciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::string AsciiLowered(std::string_view text);
std::u16string AsciiLowered(std::u16string_view text);

// Whole-text equality after ASCII case folding.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);

// The text without leading and trailing blanks, tabs, carriage returns and
// line feeds.
std::string_view TrimAsciiSpace(std::string_view text);

// Each byte as two lower-case hexadecimal digits, high nibble first.
std::string LowerHex(std::span<const unsigned char> bytes);

}  // namespace quillbox::util
