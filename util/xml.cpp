/*
 * Checks XML text against the character, name and reference rules, and collects the text below a
 * pugixml element. IsWellFormedXml first passes over the whole text for encoding and allowed
 * characters, and then hands it to a scanner that relies on that pass. The scanner moves one
 * shared position forward through the grammar, each step returning false at the first error, which
 * ends the check. Open elements are kept on an explicit stack, so nesting uses heap memory rather
 * than call depth.
 */
#include "util/xml.h"

#include <algorithm>
#include <vector>

#include "util/ascii.h"
#include "util/utf.h"

namespace quillbox::util {

bool IsXmlCharacter(char32_t c) {
  if (c < 0x20) {
    return c == 0x09 || c == 0x0A || c == 0x0D;
  }
  return (c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsXmlNameStartCharacter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsXmlNameCharacter(char32_t c) {
  return IsXmlNameStartCharacter(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') ||
         c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsXmlName(std::string_view utf8) {
  const auto points = DecodeUtf8(utf8);
  // The empty test has to come before front(), which needs at least one element.
  if (!points || points->empty() || !IsXmlNameStartCharacter(points->front())) {
    return false;
  }
  return std::all_of(points->begin(), points->end(), IsXmlNameCharacter);
}

std::optional<XmlReference> ReadXmlReference(std::string_view text) {
  static constexpr struct {
    std::string_view reference;
    char32_t character;
  } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  for (const auto& entity : kEntities) {
    if (text.starts_with(entity.reference)) {
      return XmlReference{entity.reference.size(), entity.character};
    }
  }
  if (!text.starts_with("&#")) {
    return std::nullopt;
  }
  // Only a lower-case x selects hexadecimal. In "&#X41;" the digit loop stops at the X straight
  // away, and the missing digits refuse it.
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
      // The largest value this can reach is 0x10FFFF * 16 + 15 = 0x10FFFFF, which still fits and
      // is refused below.
      value = value * (hex ? 16 : 10) + digit;
    }
  }
  // The size test guards the read of text[i]. For "&#65;" the loop stops at i = 4, on the ';', and
  // the result is length 5 and 'A'.
  if (i == firstDigit || i == text.size() || text[i] != ';' || !IsXmlCharacter(value)) {
    return std::nullopt;
  }
  return XmlReference{i + 1, value};
}

namespace {

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// A scanner over a text whose characters have already been checked, so
// every structural character it looks for is one byte.
class WellFormednessCheck {
 public:
  // Only a view is kept, so the text must outlive the check.
  explicit WellFormednessCheck(std::string_view text) : text_(text) {}

  // Runs the grammar from the top, once per object, since it expects the position to be at the
  // start.
  bool Document() {
    if (text_.starts_with("\xEF\xBB\xBF")) {
      pos_ = 3;
    }
    // The character after "<?xml" decides: "<?xml-stylesheet" is an ordinary processing
    // instruction and is left to Misc.
    if (At("<?xml") && pos_ + 5 < text_.size() &&
        (IsXmlSpace(text_[pos_ + 5]) || text_[pos_ + 5] == '?')) {
      if (!Declaration()) {
        return false;
      }
    }
    if (!Misc()) {
      return false;
    }
    if (At("<!DOCTYPE")) {
      if (!DocumentType() || !Misc()) {
        return false;
      }
    }
    // The last test refuses a second root element or stray text, at which Misc stops without an
    // error.
    return Element() && Misc() && pos_ == text_.size();
  }

 private:
  // substr throws if the position is past the end, so every step must leave it at text_.size() or
  // below.
  bool At(std::string_view literal) const { return text_.substr(pos_).starts_with(literal); }

  bool Skip(std::string_view literal) {
    if (!At(literal)) {
      return false;
    }
    pos_ += literal.size();
    return true;
  }

  // Skips white space; whether there was any.
  bool Space() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsXmlSpace(text_[pos_])) {
      ++pos_;
    }
    return pos_ != start;
  }

  // Skips past `end`, which must follow somewhere.
  bool SkipPast(std::string_view end) {
    const std::size_t found = text_.find(end, pos_);
    if (found == std::string_view::npos) {
      return false;
    }
    pos_ = found + end.size();
    return true;
  }

  // Reads the longest name at the position, whole code points at a time. The decoder moves a copy
  // of the position, so the scanner stays on the first character that does not fit.
  bool Name(std::string_view& name) {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      std::size_t next = pos_;
      const std::optional<char32_t> c = NextUtf8CodePoint(text_, next);
      const bool fits = c && (pos_ == start ? IsXmlNameStartCharacter(*c) : IsXmlNameCharacter(*c));
      if (!fits) {
        break;
      }
      pos_ = next;
    }
    name = text_.substr(start, pos_ - start);
    return !name.empty();
  }

  bool Equals() {
    Space();
    if (!Skip("=")) {
      return false;
    }
    Space();
    return true;
  }

  bool Reference() {
    const std::optional<XmlReference> reference = ReadXmlReference(text_.substr(pos_));
    if (!reference) {
      return false;
    }
    // The length covers the ';' too, so scanning resumes right after the reference.
    pos_ += reference->length;
    return true;
  }

  // A quoted attribute value: no '<', and every '&' a reference.
  bool AttributeValue() {
    if (pos_ == text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
      return false;
    }
    const char quote = text_[pos_++];
    while (pos_ < text_.size() && text_[pos_] != quote) {
      if (text_[pos_] == '<') {
        return false;
      }
      if (text_[pos_] == '&') {
        if (!Reference()) {
          return false;
        }
      } else {
        ++pos_;
      }
    }
    // Fails when the text ran out before the closing quote.
    return Skip(std::string_view(&quote, 1));
  }

  // A quoted value of the declaration, checked by `fits`.
  template <typename Fits>
  bool DeclarationValue(Fits fits) {
    if (!Equals() || pos_ == text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
      return false;
    }
    const char quote = text_[pos_++];
    // Only the same kind of quote closes the value, so the other kind reaches the check as part of
    // it.
    const std::size_t end = text_.find(quote, pos_);
    if (end == std::string_view::npos || !fits(text_.substr(pos_, end - pos_))) {
      return false;
    }
    pos_ = end + 1;
    return true;
  }

  // <?xml version="1.x" encoding="..." standalone="yes|no"?>, the last two
  // optional, in this order.
  bool Declaration() {
    // Steps over "<?xml", which the caller has already matched.
    pos_ += 5;
    const auto version = [](std::string_view v) {
      // At least one digit must follow the dot: "1.0" passes, "1." does not.
      return v.size() > 2 && v.starts_with("1.") &&
             std::all_of(v.begin() + 2, v.end(), IsAsciiDigit);
    };
    const auto encoding = [](std::string_view v) {
      return !v.empty() && IsAsciiLetter(v.front()) && std::all_of(v.begin(), v.end(), [](char c) {
        return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '.' || c == '_' || c == '-';
      });
    };
    const auto standalone = [](std::string_view v) { return v == "yes" || v == "no"; };
    if (!Space() || !Skip("version") || !DeclarationValue(version)) {
      return false;
    }
    // Remembers whether white space came before the next part. Without it neither optional part is
    // tried, and "?>" must follow at once.
    bool space = Space();
    if (space && Skip("encoding")) {
      if (!DeclarationValue(encoding)) {
        return false;
      }
      space = Space();
    }
    if (space && Skip("standalone")) {
      if (!DeclarationValue(standalone)) {
        return false;
      }
      Space();
    }
    return Skip("?>");
  }

  // <!DOCTYPE Name S?>: a name and nothing else.
  bool DocumentType() {
    // Steps over "<!DOCTYPE", which the caller has already matched.
    pos_ += 9;
    std::string_view name;
    if (!Space() || !Name(name)) {
      return false;
    }
    Space();
    // An external identifier or a '[' after the name fails here.
    return Skip(">");
  }

  bool Comment() {
    pos_ += 4;
    // The first "--" after the opening has to be the closing one, so "a--b" inside a comment
    // fails, and so does an ending of "--->".
    const std::size_t dashes = text_.find("--", pos_);
    if (dashes == std::string_view::npos || !text_.substr(dashes).starts_with("-->")) {
      return false;
    }
    pos_ = dashes + 3;
    return true;
  }

  bool ProcessingInstruction() {
    pos_ += 2;
    std::string_view target;
    // The declaration at the very start is consumed before this can run, so a target of "xml" here
    // is out of place.
    if (!Name(target) || EqualsIgnoreAsciiCase(target, "xml")) {
      return false;
    }
    if (Skip("?>")) {
      return true;
    }
    // Anything after the target must be set off by white space; the data itself is not examined.
    return Space() && SkipPast("?>");
  }

  // Comments, processing instructions and white space.
  bool Misc() {
    while (true) {
      Space();
      if (At("<!--")) {
        if (!Comment()) {
          return false;
        }
      } else if (At("<?")) {
        if (!ProcessingInstruction()) {
          return false;
        }
      } else {
        // Stopping at something else is not an error here; the caller decides what may follow.
        return true;
      }
    }
  }

  // A start tag or an empty-element tag; the name of a start tag is pushed
  // onto `open`.
  bool Tag(std::vector<std::string_view>& open) {
    ++pos_;  // '<'
    std::string_view name;
    if (!Name(name)) {
      return false;
    }
    // The list is a member shared by all tags, so names from the previous tag must go first.
    attributes_.clear();
    while (true) {
      const bool space = Space();
      if (Skip("/>")) {
        // An empty-element tag is not pushed, as no end tag will come for it. When it is the root,
        // the stack stays empty and the element is complete.
        return AttributesUnique();
      }
      if (Skip(">")) {
        open.push_back(name);
        return AttributesUnique();
      }
      std::string_view attribute;
      // White space is required before an attribute but not before the closing bracket, so
      // a="1"b="2" is refused.
      if (!space || !Name(attribute) || !Equals() || !AttributeValue()) {
        return false;
      }
      attributes_.push_back(attribute);
    }
  }

  bool AttributesUnique() {
    // Sorting brings equal names next to each other, so one pass over neighbours finds a repeat.
    // The written order is not needed afterwards.
    std::sort(attributes_.begin(), attributes_.end());
    return std::adjacent_find(attributes_.begin(), attributes_.end()) == attributes_.end();
  }

  // The document element and everything in it, with an explicit stack of
  // the open elements' names.
  bool Element() {
    std::vector<std::string_view> open;
    if (!At("<") || !Tag(open)) {
      return false;
    }
    while (!open.empty()) {
      // The text ended with an element still open.
      if (pos_ == text_.size()) {
        return false;
      }
      const char c = text_[pos_];
      if (c == '&') {
        if (!Reference()) {
          return false;
        }
      } else if (c == ']') {
        // A single ']' is plain text. In "]]]>" the first one is stepped over and the match comes
        // at the second.
        if (At("]]>")) {
          return false;
        }
        ++pos_;
      } else if (c != '<') {
        // Stepping by bytes is fine here: the bytes of a multi-byte character are all 0x80 or
        // above and cannot be mistaken for markup.
        ++pos_;
      } else if (Skip("</")) {
        std::string_view name;
        // An end tag must name the innermost open element, so "<a><b></a>" fails at "</a>".
        if (!Name(name) || name != open.back()) {
          return false;
        }
        Space();
        if (!Skip(">")) {
          return false;
        }
        open.pop_back();
      } else if (At("<!--")) {
        if (!Comment()) {
          return false;
        }
      } else if (Skip("<![CDATA[")) {
        // Nothing inside the section is markup, so '<' and '&' are passed over unchecked up to the
        // first "]]>".
        if (!SkipPast("]]>")) {
          return false;
        }
      } else if (At("<?")) {
        if (!ProcessingInstruction()) {
          return false;
        }
      } else if (!Tag(open)) {
        // This must stay the last case: any other '<' has to open a tag, and "<!" fails because
        // '!' cannot start a name.
        return false;
      }
    }
    return true;
  }

  std::string_view text_;
  // Byte offset of the next unread character.
  std::size_t pos_ = 0;
  std::vector<std::string_view> attributes_;  // of the tag being read
};

}  // namespace

bool IsWellFormedXml(std::string_view utf8) {
  // This pass must come first, because the scanner steps over text, comments and sections without
  // looking at their characters again.
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::optional<char32_t> c = NextUtf8CodePoint(utf8, i);
    if (!c || !IsXmlCharacter(*c)) {
      return false;
    }
  }
  return WellFormednessCheck(utf8).Document();
}

std::string DescendantText(const pugi::xml_node& element) {
  std::string text;
  ForEachDescendant(element, [&text](const pugi::xml_node& node) {
    // Elements are visited too but add nothing themselves; their text arrives as later nodes of
    // the walk.
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      text += node.value();
    }
  });
  return text;
}

}  // namespace quillbox::util
