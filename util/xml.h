// XML helpers every reader and writer of XML texts shares: the character
// and name rules of XML 1.0, the references a text may hold without a
// document type definition, the check that a text is a well-formed
// document, and an iterative walk over an element's descendants.
//
// No DTD is ever read, so the only entities are the five predefined ones.
// Pure functions of their arguments; any thread.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::util {

// Whether XML lets a document hold the character: tab, line feed, carriage
// return, and everything from U+0020 on except surrogates, U+FFFE and U+FFFF.
bool IsXmlCharacter(char32_t c);

// The characters that may start an XML 1.0 name, and those that may follow.
bool IsXmlNameStartCharacter(char32_t c);
bool IsXmlNameCharacter(char32_t c);

// Whether the UTF-8 text is one XML 1.0 name (':' included, as XML 1.0
// allows it).
bool IsXmlName(std::string_view utf8);

struct XmlReference {
  std::size_t length;  // bytes of the reference, '&' and ';' included
  char32_t character;  // what it stands for
};

// The reference at the start of `text` (which starts with '&'), or nothing
// when it is not one: an entity other than lt, gt, amp, apos and quot, a
// character reference without digits or ';', with an upper-case X, or to a
// character XML excludes (NUL among them).
std::optional<XmlReference> ReadXmlReference(std::string_view text);

// Whether the UTF-8 text is a well-formed XML 1.0 document that can be read
// without a DTD. Refused, among others: bytes that are not UTF-8, characters
// XML excludes, an '&' that opens no predefined entity or allowed character
// reference (anywhere: text, attribute values), '<' in an attribute value,
// an attribute written twice in one tag, "]]>" in character data, "--"
// inside a comment, a processing instruction named "xml" in any letter case
// other than the declaration at the very start, end tags that do not match,
// anything but comments, processing instructions and white space around the
// one document element. A document type declaration may only name the root
// (`<!DOCTYPE Job>`): declarations or an external subset would change the
// document in ways a reader that never reads a DTD cannot see. A leading
// UTF-8 byte order mark is allowed. Takes time linear in the text (plus the
// sorting of each tag's attribute names) and no recursion.
bool IsWellFormedXml(std::string_view utf8);

// Calls `visit(node)` for every descendant of `root` in document order,
// `root` itself left out. The walk follows parent and sibling links rather
// than recursing, so no nesting depth can exhaust the stack. `visit` must
// not change the tree.
template <typename Visit>
void ForEachDescendant(const pugi::xml_node& root, Visit&& visit) {
  pugi::xml_node node = root.first_child();
  while (node) {
    visit(node);
    if (const pugi::xml_node child = node.first_child()) {
      node = child;
      continue;
    }
    while (!node.next_sibling()) {
      node = node.parent();
      if (node == root) {
        return;
      }
    }
    node = node.next_sibling();
  }
}

// The text of every descendant of `element` (character data and CDATA
// sections) in document order, concatenated: what a DOM gives as an
// element's text.
std::string DescendantText(const pugi::xml_node& element);

}  // namespace quillbox::util
