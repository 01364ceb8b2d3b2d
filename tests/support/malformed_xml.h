// One table of texts that are not well-formed XML, for every reader of XML
// the plug-in has: the settings reader, the job intake and the check they
// share. Each case is a fault placed in an otherwise sound document, before
// its root, inside its innermost element, or after its root, so that the
// same fault can be tried in a settings text and in a job description.
#pragma once

#include <string>
#include <string_view>

namespace quillbox::fixtures {

struct MalformedXml {
  const char* what;
  std::u16string_view before = {};  // in front of the document element
  std::u16string_view inside = {};  // inside the innermost element
  std::u16string_view after = {};   // behind the document element
};

inline constexpr MalformedXml kMalformedXml[] = {
    // References: only the five predefined entities and character
    // references to characters XML allows, wherever they stand.
    {"undefined entity in text", {}, u"Tom &bogus; Jerry"},
    {"undefined entity in an attribute", {}, u"<Page x=\"&bogus;\"/>"},
    {"undefined entity after the root", {}, {}, u"&bogus;"},
    {"NUL by reference", {}, u"a&#0;b"},
    {"U+0001 by reference", {}, u"a&#x1;b"},
    {"U+0001 by reference in an attribute", {}, u"<Page x=\"&#1;\"/>"},
    {"surrogate by reference", {}, u"&#xD800;"},
    {"reference past U+10FFFF", {}, u"&#x110000;"},
    {"reference with an upper-case X", {}, u"&#X41;"},
    {"reference without digits", {}, u"&#;"},
    {"reference without ';'", {}, u"&amp"},
    {"bare ampersand", {}, u"R & D"},
    {"bare ampersand in an attribute", {}, u"<Page x=\"R&D\"/>"},
    // Characters XML excludes, written as they are.
    {"control character",
     {},
     u"a\x01"
     u"b"},
    {"escape character in an attribute", {}, u"<Page x=\"\x1B[31m\"/>"},
    {"U+FFFE", {}, u"a\xFFFE"},
    {"U+FFFF", {}, u"\xFFFF"},
    // Attributes.
    {"'<' in an attribute value", {}, u"<Page x=\"<\"/>"},
    {"'<' in a single-quoted attribute value", {}, u"<Page x='a<b'/>"},
    {"attribute written twice", {}, u"<Page x=\"1\" x=\"2\"/>"},
    {"attribute written twice, apart and quoted otherwise", {}, u"<Page x=\"1\" y=\"\" x='1'/>"},
    {"attribute without a value", {}, u"<Page x/>"},
    {"unquoted attribute value", {}, u"<Page x=1/>"},
    {"attributes without white space between them", {}, u"<Page x=\"1\"y=\"2\"/>"},
    // Character data, comments, instructions, tags.
    {"']]>' in text", {}, u"Ann]]>x"},
    {"'<' and ']]>' together, as a review found them", {}, u"<P a=\"<\">Ann]]>x</P>"},
    {"'--' inside a comment", {}, u"<!-- a -- b -->"},
    {"comment ending in '--->'", {}, u"<!-- a --->"},
    {"XML declaration inside the root", {}, u"<?xml version=\"1.0\"?>"},
    {"instruction named xml in other letter case", {}, u"<?XmL x?>"},
    {"instruction without white space after its target", {}, u"<?pi?x?>"},
    {"document type declaration inside the root", {}, u"<!DOCTYPE Page>"},
    {"name starting with a digit", {}, u"<1Page/>"},
    {"white space before a name", {}, u"< Page/>"},
    {"end tag that does not match", {}, u"<Page></page>"},
    {"unclosed CDATA section", {}, u"<![CDATA[x"},
    // Around the root.
    {"declaration after white space", u" <?xml version=\"1.0\"?>"},
    {"declaration without a version", u"<?xml encoding=\"UTF-8\"?>"},
    {"declaration of version 2.0", u"<?xml version=\"2.0\"?>"},
    {"standalone neither yes nor no", u"<?xml version=\"1.0\" standalone=\"maybe\"?>"},
    {"document type declaration with an internal subset", u"<!DOCTYPE Job [<!ENTITY e \"x\">]>"},
    {"text before the root", u"x"},
    {"text after the root", {}, {}, u"tail"},
    {"second document element", {}, {}, u"<Job/>"},
};

// The case placed in a document that `open` and `close` frame: what goes
// before the root, `open`, what goes inside, `close`, what goes after.
inline std::u16string Place(const MalformedXml& c, std::u16string_view open,
                            std::u16string_view close) {
  std::u16string text(c.before);
  text += open;
  text += c.inside;
  text += close;
  text += c.after;
  return text;
}

}  // namespace quillbox::fixtures
