/*
 * Decodes a single reference at the front of a text, giving its length and code point; numeric
 * references must also pass IsXmlCharacter.
 */
#include "settings/xml_reference.h"

namespace DPAUtils {

bool IsXmlCharacter(char32_t c) {
  if (c < 0x20) {
    return c == 0x09 || c == 0x0A || c == 0x0D;
  }
  return (c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::optional<XmlReference> ReadXmlReference(std::string_view text) {
  static constexpr struct {
    std::string_view reference;
    char32_t character;
  } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  // Each entry includes its ';', so "&lt" without one matches nothing here and is refused by the
  // "&#" test below.
  for (const auto& entity : kEntities) {
    if (text.starts_with(entity.reference)) {
      return XmlReference{entity.reference.size(), entity.character};
    }
  }
  if (!text.starts_with("&#")) {
    return std::nullopt;
  }
  // Only a lower-case 'x' selects hexadecimal: "&#X41;" is read as decimal, finds no digit at 'X'
  // and is refused.
  const bool hex = text.starts_with("&#x");
  std::size_t i = hex ? 3 : 2;
  const std::size_t firstDigit = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    char32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<char32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A' + 10);
    } else {
      break;
    }
    // Past the last code point the exact value no longer matters, and
    // stopping the arithmetic there keeps it from wrapping round.
    if (value <= 0x10FFFF) {
      value = value * (hex ? 16 : 10) + digit;
    }
  }
  // For "&#x41;" the loop stops at index 5 with value 65, giving length 6 and 'A'. "&#0;" has a
  // digit and a ';' but fails the character test.
  if (i == firstDigit || i == text.size() || text[i] != ';' || !IsXmlCharacter(value)) {
    return std::nullopt;
  }
  return XmlReference{i + 1, value};
}

}  // namespace DPAUtils
