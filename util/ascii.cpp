/*
 * Folds, compares, trims and hex-encodes text unit by unit, without a locale. The char and
 * char16_t overloads share two templates, which pick the matching AsciiLower by unit type. No
 * state is kept; the trimmed view points into the caller's text, while the folded and hex results
 * are new strings.
 */
#include "util/ascii.h"

#include <algorithm>

namespace quillbox::util {

namespace {

template <typename Char>
std::basic_string<Char> Lowered(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (Char& c : out) {
    c = AsciiLower(c);
  }
  return out;
}

template <typename Char>
bool EqualsFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  // The sizes must match first, because std::equal reads as many units from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

}  // namespace

std::string AsciiLowered(std::string_view text) {
  return Lowered(text);
}

std::u16string AsciiLowered(std::u16string_view text) {
  return Lowered(text);
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  return EqualsFolded(a, b);
}

bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualsFolded(a, b);
}

std::string_view TrimAsciiSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  // Empty or all-blank text ends here, so the search from the back is certain to find something.
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::string LowerHex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // For 0xA7 this appends 'a', then '7'.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace quillbox::util
