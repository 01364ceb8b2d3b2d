// The XML rules the readers share: the well-formedness check against the
// table of malformed texts and against texts XML allows, references, names,
// and the walk over descendants.
#include "util/xml.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "support/malformed_xml.h"

namespace quillbox::util {
namespace {

using quillbox::fixtures::kMalformedXml;
using quillbox::fixtures::Place;

// A refusal here has to come from the placed fault, not from the text around it, so the frame is
// proved acceptable before the table is run.
TEST(XmlWellFormed, RefusesEveryMalformedText) {
  // Only the description is filled in, so Place adds no fault. If this text were refused, each
  // EXPECT_FALSE below would pass without testing anything, which is why the check is an ASSERT.
  const quillbox::fixtures::MalformedXml sound = {"no fault"};
  ASSERT_TRUE(IsWellFormedXml(ToUtf8(Place(sound, u"<Job><Page>", u"</Page></Job>"))));
  for (const auto& c : kMalformedXml) {
    EXPECT_FALSE(IsWellFormedXml(ToUtf8(Place(c, u"<Job><Page>", u"</Page></Job>")))) << c.what;
  }
}

TEST(XmlWellFormed, RefusesBytesThatAreNotCharacters) {
  // The first text needs its explicit length, 3 + 1 + 4 = 8 bytes. Built from the bare literal it
  // would end at the NUL and be refused as an unclosed "<a>", not for the NUL character.
  const std::string kTexts[] = {
      std::string("<a>\0</a>", 8),
      "<a>\xFF</a>",          // not UTF-8
      "<a>\xC0\xBC</a>",      // an overlong '<'
      "<a>\xED\xA0\x80</a>",  // an encoded surrogate
      "<a x=\"\xE2\x82\"/>",  // cut short inside an attribute
      "<a>\x7F\x0B</a>",      // vertical tab
      "",
      "   ",
  };
  for (const std::string& text : kTexts) {
    EXPECT_FALSE(IsWellFormedXml(text)) << text;
  }
}

TEST(XmlWellFormed, AcceptsWhatXmlAllows) {
  const std::string kTexts[] = {
      "<a/>",
      "<?xml version=\"1.0\"?><a/>",
      "<?xml version='1.1' encoding='ISO-8859-1' standalone='no' ?>\n<a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",  // byte order mark
      "<!DOCTYPE a><a/>",
      "<!-- first --><?pi data?>\n<!DOCTYPE a >\n<!----><a/>\n<?pi?><!-- last -->\n",
      "<a  x = \"1\"\ty='&quot;&apos;>&#x1F600;&#65;' ></a >",
      "<a x=\"'\" y='\"'/>",
      "<a>]] ]]&gt; ] > &lt;&amp;&#9;&#x10FFFF;&#xfffd;</a>",
      "<a><![CDATA[<&]]]]><![CDATA[]]></a>",
      "<a>-- <!-- - a - --> ?> </a>",
      "<a><?xml-stylesheet href=\"x\"?><?xmlx?></a>",
      "<\xC3\xA4:b.c-d_e\xC2\xB7\xCC\x80 \xE5\x90\x8D=\"\xF0\x9F\x98\x80\"/>",
      "<a>\r\n\t\xEF\xBF\xBD\xF4\x8F\xBF\xBF</a>",
      "<a><b><c/></b><b/></a>",
  };
  for (const std::string& text : kTexts) {
    EXPECT_TRUE(IsWellFormedXml(text)) << text;
  }
}

TEST(XmlWellFormed, DuplicateAttributesAmongMany) {
  // The 20000 names n0 to n19999 all differ. Comparing them pair by pair would take about 200
  // million comparisons, so a quadratic duplicate check shows up here as a slow test.
  std::string tag = "<a";
  for (int i = 0; i < 20000; ++i) {
    tag += " n" + std::to_string(i) + "=\"\"";
  }
  EXPECT_TRUE(IsWellFormedXml(tag + "/>"));
  // The second n7 comes after n19999, far from the first, so comparing neighbours or a recent few
  // would miss it.
  EXPECT_FALSE(IsWellFormedXml(tag + " n7=\"\"/>"));
  // Each tag's names are its own.
  EXPECT_TRUE(IsWellFormedXml("<a n=\"1\"><b n=\"2\"/><b n=\"3\"/></a>"));
}

TEST(XmlWellFormed, DeepNestingNeedsNoRecursion) {
  // A checker that used one call frame per open element would risk running out of stack at this
  // depth.
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) {
    text += "<e>";
  }
  std::string closed = text;
  for (int i = 0; i < kDepth; ++i) {
    closed += "</e>";
  }
  EXPECT_TRUE(IsWellFormedXml(closed));
  // Dropping the last four characters removes one "</e>", which leaves only the outermost element
  // open. The depth must therefore be counted exactly to the end.
  EXPECT_FALSE(IsWellFormedXml(closed.substr(0, closed.size() - 4)));
}

TEST(XmlReferences, PredefinedEntitiesAndCharacterReferences) {
  // The length runs from "&" to ";" inclusive and leaves out what follows: "&lt;x" gives 4, not 5.
  // Leading zeros count towards it, so "&#x00041;" gives 9 for the same character as "&#x41;".
  const struct {
    std::string_view text;
    std::size_t length;  // 0: not a reference
    char32_t character;
  } kCases[] = {
      {"&lt;x", 4, '<'},
      {"&gt;", 4, '>'},
      {"&amp;", 5, '&'},
      {"&apos;", 6, '\''},
      {"&quot;", 6, '"'},
      {"&#65;", 5, 'A'},
      {"&#x41;", 6, 'A'},
      {"&#x00041;", 9, 'A'},
      {"&#9;", 4, '\t'},
      {"&#x10FFFF;", 10, 0x10FFFF},
      {"&#xFFFD;", 8, 0xFFFD},
      {"&ltx;", 0, 0},
      {"&LT;", 0, 0},
      {"&nbsp;", 0, 0},
      {"&#0;", 0, 0},
      {"&#x1F;", 0, 0},
      {"&#xFFFE;", 0, 0},
      {"&#xDFFF;", 0, 0},
      {"&#x110000;", 0, 0},
      {"&#4294967361;", 0, 0},  // 2^32 + 65: must not wrap round to 'A'
      {"&#X41;", 0, 0},
      {"&#x;", 0, 0},
      {"&#65", 0, 0},
      {"&#6 5;", 0, 0},
      {"&", 0, 0},
  };
  for (const auto& c : kCases) {
    const std::optional<XmlReference> reference = ReadXmlReference(c.text);
    if (c.length == 0) {
      EXPECT_FALSE(reference.has_value()) << c.text;
      continue;
    }
    // An ASSERT, since the lines below read through the optional; a failure ends the whole test,
    // not just this case.
    ASSERT_TRUE(reference.has_value()) << c.text;
    EXPECT_EQ(reference->length, c.length) << c.text;
    EXPECT_EQ(reference->character, c.character) << c.text;
  }
}

TEST(XmlNames, FollowTheXmlNameCharacters) {
  // The first name with a multi-byte letter is split in two literals because "b" and "e" are
  // hexadecimal digits and would be taken into the \x9C escape. The combining mark \xCC\x80 is
  // accepted after "x" here but refused as a first character in the list below.
  for (const char* good : {"a", "_", ":", "a:b", "A-1.b_c",
                           "\xC3\x9C"
                           "ber",
                           "x\xCC\x80", "\xE5\x90\x8D", "\xF0\x90\x80\x80"}) {
    EXPECT_TRUE(IsXmlName(good)) << good;
  }
  for (const char* bad :
       {"", "1a", "-a", ".a", "\xCC\x80", "a b", "a&", "a>", "\xC3\xB7", "\xFF", "a\xC3"}) {
    EXPECT_FALSE(IsXmlName(bad)) << bad;
  }
}

TEST(XmlDescendants, VisitsInDocumentOrderAndGivesTheText) {
  // Comments are not part of pugixml's default parsing, so the extra flag is what puts the "no"
  // node in the tree. Without it the test could not show that the walk visits comments while the
  // text leaves them out.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<r>a<x>b<y/>c<![CDATA[d]]></x><!--no-->e<z>f</z></r>",
                                   pugi::parse_default | pugi::parse_comments));
  std::string order;
  ForEachDescendant(document.document_element(), [&order](const pugi::xml_node& node) {
    order += node.type() == pugi::node_element ? node.name() : node.value();
    order += ' ';
  });
  // The starting element "r" is missing: the walk begins with its first child. An element comes
  // before its content, and "e" and "f" follow once "x" is finished.
  EXPECT_EQ(order, "a x b y c d no e z f ");
  EXPECT_EQ(DescendantText(document.document_element()), "abcdef");
  // Only below the element asked about, not its siblings or parent.
  EXPECT_EQ(DescendantText(document.document_element().child("x")), "bcd");
  // An element without content gives the empty text, and "c", the sibling after "y", is not picked
  // up.
  EXPECT_EQ(DescendantText(document.document_element().child("x").child("y")), "");
}

TEST(XmlDescendants, DeepNestingNeedsNoRecursion) {
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) {
    text += "<e>";
  }
  text += "deep";
  for (int i = 0; i < kDepth; ++i) {
    text += "</e>tail";
  }
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(text.c_str()));
  std::string expected = "deep";
  // Starts at 1 because the last "tail" follows the outermost end tag and so lies outside the
  // document element. That leaves kDepth - 1 of them after "deep".
  for (int i = 1; i < kDepth; ++i) {
    expected += "tail";
  }
  EXPECT_EQ(DescendantText(document.document_element()), expected);
}

}  // namespace
}  // namespace quillbox::util
