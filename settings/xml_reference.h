// The references an XML text may hold without a document type: the five
// predefined entities and character references. The settings reader and
// the job intake both read them by these rules, since neither ever
// resolves a DTD. Plain functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace DPAUtils {

// Whether XML lets a document hold the character: tab, line feed, carriage
// return, and everything from U+0020 on except surrogates, U+FFFE and U+FFFF.
bool IsXmlCharacter(char32_t c);

struct XmlReference {
  std::size_t length;  // bytes of the reference, '&' and ';' included
  char32_t character;  // what it stands for
};

// The reference at the start of `text` (which starts with '&'), or nothing
// when it is not one: an entity other than lt, gt, amp, apos and quot, a
// character reference without digits or ';', with an upper-case X, or to a
// character XML excludes (NUL among them).
std::optional<XmlReference> ReadXmlReference(std::string_view text);

}  // namespace DPAUtils
