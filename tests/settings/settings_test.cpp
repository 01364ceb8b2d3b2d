/*
 * Builds settings in memory and checks the text they are written as, then reads texts back and
 * checks what they changed. Many tests write the whole root out again after a read, so one
 * comparison covers section spelling, property order, attributes and the section that should have
 * stayed as it was. Seeded and kSeededXml are a pair: a read that must change nothing starts from
 * the first and is compared with the second, so the two have to be edited together. The failure
 * tests separate text that does not load, which changes nothing, from text that loads but holds an
 * unexpected node, which keeps what was read before that node.
 */
#include "settings/dpa_settings.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "support/temp_dir.h"

namespace DPAUtils {
namespace {

using quillbox::FromUtf8;
using quillbox::ToUtf8;

// Settings texts in the tests are written as UTF-8 literals and compared as
// UTF-8, so that a failure shows readable text.
WideString W(std::string_view utf8) {
  return FromUtf8(utf8);
}
std::string Xml(const DPAPlugInSettings& settings) {
  return ToUtf8(settings.ToXml());
}

// The lines of a written settings text, each but the last ending in CR LF.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    // The break goes in front of a line once there is text before it. An empty first line
    // therefore leaves no trace: {"", "a"} gives "a", not a blank line and "a".
    if (!text.empty()) {
      text += "\r\n";
    }
    text += line;
  }
  return text;
}

// A settings root holding something in both sections, to see what a read
// replaces and what it leaves.
DPAPlugInSettings Seeded() {
  DPAPlugInSettings settings;
  // UserName is set before RemoteFolder but written after it, because a section writes its
  // properties in name order and not in the order they were set.
  settings.Destination.SetProperty(u"UserName", u"Old");
  settings.Destination.SetProperty(u"RemoteFolder", u"/old");
  settings.Common.SetProperty(u"Keep", u"c");
  return settings;
}

// The exact text Seeded writes. The root's end tag has no CR LF after it, unlike the end tags of
// the sections.
const std::string kSeededXml =
    Lines({"<Settings>", "<DestinationSettings>", "<RemoteFolder>/old</RemoteFolder>",
           "<UserName>Old</UserName>", "</DestinationSettings>", "<CommonSettings>",
           "<Keep>c</Keep>", "</CommonSettings>", "</Settings>"});

// ---------------------------------------------------------------------------
// Writing

TEST(SettingsWriting, StartupTextIsTheSevenLines) {
  // A fresh root already has both sections under their default names and writes six lines; the
  // empty UserName set below adds the seventh.
  DPAPlugInSettings settings;
  EXPECT_EQ(Xml(settings), Lines({"<Settings>", "<DestinationSettings>", "</DestinationSettings>",
                                  "<CommonSettings>", "</CommonSettings>", "</Settings>"}));

  // A property with an empty value is still written, as a start tag and an end tag. It is neither
  // left out nor shortened to an empty-element tag.
  settings.Destination.SetProperty(u"UserName", u"");
  EXPECT_EQ(settings.ToXml(),
            u"<Settings>\r\n<DestinationSettings>\r\n<UserName></UserName>\r\n"
            u"</DestinationSettings>\r\n<CommonSettings>\r\n</CommonSettings>\r\n</Settings>");
}

TEST(SettingsWriting, EscapesExactlyTheFiveSpecialCharacters) {
  EXPECT_EQ(EscapeXmlText(u"'&<>\""), u"&apos;&amp;&lt;&gt;&quot;");
  // Everything else, markup-like or not, passes unit for unit, including an
  // entity reference that is already there and an unpaired surrogate.
  const WideString plain = u"a;#\t\r\n]]\u00e9\U0001F600\xD800 x";
  EXPECT_EQ(EscapeXmlText(plain), plain);
  // The ampersand of an existing reference is escaped again, so reading the text back gives the
  // five characters that were set and not a single "&".
  EXPECT_EQ(EscapeXmlText(u"&amp;"), u"&amp;amp;");
  EXPECT_EQ(EscapeXmlText(u""), u"");
}

TEST(SettingsWriting, PropertyLineHasAttributesInCodeUnitOrderWithASpaceEachSide) {
  DPAProperty property(u"P", u"v");
  property.Attributes[u"b"] = u"2";
  property.Attributes[u"a"] = u"1";
  // Each attribute carries a space before and after it, which leaves two spaces between neighbours
  // and one before ">". A property without attributes has no space in its tag.
  EXPECT_EQ(property.ToXml(), u"<P a=\"1\"  b=\"2\" >v</P>\r\n");

  // Code-unit order, not code-point or case-folded order: "B" before "a",
  // and a surrogate pair (0xD83D...) before U+FFFD.
  DPAProperty ordered(u"Q", u"");
  // Added out of order on purpose for the sort. The first units are 0x42 for B, 0x61 for a, 0xD83D
  // for the emoji and 0xFFFD, and that is the order written. By code point the emoji, U+1F600,
  // would come last.
  ordered.Attributes[u"\uFFFD"] = u"r";
  ordered.Attributes[u"\U0001F600"] = u"s";
  ordered.Attributes[u"a"] = u"t";
  ordered.Attributes[u"B"] = u"u";
  EXPECT_EQ(ordered.ToXml(), u"<Q B=\"u\"  a=\"t\"  \U0001F600=\"s\"  \uFFFD=\"r\" ></Q>\r\n");
}

TEST(SettingsWriting, SectionNameAndPropertyNamesAreWrittenAsTheyAre) {
  DPAPropertyContainer section(u"destinationSETTINGS");
  // Set in the order b, a and written in the order a, b. The value is escaped, while the section
  // name keeps its unusual case in both tags.
  section.SetProperty(u"b", u"<2>");
  section.SetProperty(u"a", u"1");
  EXPECT_EQ(section.ToXml(),
            u"<destinationSETTINGS>\r\n<a>1</a>\r\n<b>&lt;2&gt;</b>\r\n</destinationSETTINGS>\r\n");
}

// ---------------------------------------------------------------------------
// The property model

TEST(SettingsModel, SetPropertyLeavesOnlyNameAndValue) {
  DPAPropertyContainer section(u"S");
  // A property that is not there reads as empty text, the same as one set to empty; only the
  // Properties map tells the two apart.
  EXPECT_EQ(section.GetPropertyValue(u"UserName"), u"");

  section.SetProperty(u"UserName", u"Ann");
  // The attribute is put straight into the map entry, so that the next SetProperty has something
  // to remove: it replaces the property as a whole and not just its value.
  section.Properties[u"UserName"].Attributes[u"k"] = u"v";
  section.SetProperty(u"UserName", u"Bob");
  // Setting the same name twice leaves one entry. This is an ASSERT because the lookup below
  // throws if the entry is missing.
  ASSERT_EQ(section.Properties.size(), 1u);
  const DPAProperty& property = section.Properties.at(u"UserName");
  EXPECT_EQ(property.Name, u"UserName");
  EXPECT_EQ(property.Value, u"Bob");
  EXPECT_TRUE(property.Attributes.empty());

  // Names are matched exactly.
  EXPECT_EQ(section.GetPropertyValue(u"UserName"), u"Bob");
  EXPECT_EQ(section.GetPropertyValue(u"username"), u"");
  EXPECT_EQ(section.GetPropertyValue(u"UserName "), u"");
}

// ---------------------------------------------------------------------------
// Reading

TEST(SettingsReading, RootAndSectionNamesIgnoreCaseAndTheSectionIsWrittenAsRead) {
  DPAPlugInSettings settings;
  // Gives the section a value under the default spelling, so the read has to find the same section
  // through a differently spelled name.
  settings.Destination.SetProperty(u"UserName", u"");
  ASSERT_TRUE(ReadSettingsText(
      settings,
      u"<settings><DESTINATIONSETTINGS><UserName>Ann</UserName></DESTINATIONSETTINGS>"
      u"</settings>"));
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"UserName"), u"Ann");
  // The root is written as "Settings" however it was spelled in the text, but a section takes over
  // the spelling it was read with. The common section was not in the text and keeps its default
  // name.
  EXPECT_EQ(Xml(settings), Lines({"<Settings>", "<DESTINATIONSETTINGS>", "<UserName>Ann</UserName>",
                                  "</DESTINATIONSETTINGS>", "<CommonSettings>", "</CommonSettings>",
                                  "</Settings>"}));
}

TEST(SettingsReading, PropertyNamesAreCaseSensitive) {
  DPAPlugInSettings settings;
  ASSERT_TRUE(ReadSettingsText(
      settings,
      u"<Settings><DestinationSettings><userName>Ann</userName></DestinationSettings></Settings>"));
  // The name as written in the text is the key, so asking with another case finds nothing,
  // although section names in the same text would match.
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"UserName"), u"");
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"userName"), u"Ann");
}

TEST(SettingsReading, NameMatchingFoldsOnlyAsciiLetters) {
  // A Turkish dotless i (U+0131) or a longer name is another element, which
  // is skipped; the root must be "Settings" in some ASCII case.
  DPAPlugInSettings settings = Seeded();
  // The bytes C4 B1 are U+0131 in UTF-8. Both sections have names that match neither known one,
  // yet the read succeeds: an unknown section is passed over, whereas an unknown root, tried
  // below, makes the read fail.
  ASSERT_TRUE(ReadSettingsText(settings, W("<SETTINGS><Dest\xc4\xb1nationSettings><A>1</A>"
                                           "</Dest\xc4\xb1nationSettings><CommonSettingsX><B>2</B>"
                                           "</CommonSettingsX></SETTINGS>")));
  EXPECT_EQ(Xml(settings), kSeededXml);
  EXPECT_FALSE(ReadSettingsText(settings, W("<Sett\xc4\xb1ngs/>")));
  EXPECT_EQ(Xml(settings), kSeededXml);
}

TEST(SettingsReading, ReplacesTheSectionsNamedAndSkipsEverythingElse) {
  DPAPlugInSettings settings = Seeded();
  // An empty root is a valid text that names no section, so both sections stay as they were.
  ASSERT_TRUE(ReadSettingsText(settings, u"<Settings/>"));
  EXPECT_EQ(Xml(settings), kSeededXml);

  // "Other" is skipped whole, even with content the reader would refuse in
  // a section; the absent common section keeps what it had.
  ASSERT_TRUE(ReadSettingsText(settings,
                               u"<Settings><Other><!-- x --><X>1</X>text</Other>"
                               u"<DestinationSettings><A k=\"v\">1</A></DestinationSettings>"
                               u"</Settings>"));
  // The old RemoteFolder and UserName are gone: a section in the text replaces the earlier
  // contents and is not merged with them.
  EXPECT_EQ(Xml(settings), Lines({"<Settings>", "<DestinationSettings>", "<A k=\"v\" >1</A>",
                                  "</DestinationSettings>", "<CommonSettings>", "<Keep>c</Keep>",
                                  "</CommonSettings>", "</Settings>"}));
}

TEST(SettingsReading, LaterDuplicatesWin) {
  DPAPlugInSettings settings;
  // The two destination sections differ only in case and so count as the same one. Gone must not
  // appear afterwards, and P must come out with b alone, not with a and b together.
  ASSERT_TRUE(ReadSettingsText(settings,
                               u"<Settings>"
                               u"<DestinationSettings><Gone>1</Gone></DestinationSettings>"
                               u"<destinationsettings><P a=\"1\">x</P><P b=\"3\">y</P>"
                               u"<Q>1</Q><Q>2</Q></destinationsettings>"
                               u"</Settings>"));
  // The later section replaces the earlier whole, its spelling included;
  // inside it the later property element replaces the earlier one with its
  // attributes. (An attribute written twice in one tag is not XML at all;
  // the malformed-text table refuses it.)
  EXPECT_EQ(ToUtf8(settings.Destination.ToXml()),
            "<destinationsettings>\r\n<P b=\"3\" >y</P>\r\n<Q>2</Q>\r\n</destinationsettings>\r\n");
}

TEST(SettingsReading, ValueIsAllDescendantTextInDocumentOrder) {
  DPAPlugInSettings settings;
  // The pieces are a, b, c, the CDATA text "<d>&", e, f and h. The comment, the instruction and
  // the empty element add nothing, which gives "abc<d>&efh". Inside a property a comment is
  // harmless to the read; directly inside a section it would end it.
  ASSERT_TRUE(ReadSettingsText(settings,
                               u"<Settings><DestinationSettings>"
                               u"<P>a<b>b<c>c</c></b><![CDATA[<d>&]]>e<!--x-->f<?pi y?><g/>h</P>"
                               u"</DestinationSettings></Settings>"));
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"P"), u"abc<d>&efh");
  // The nested elements do not survive as elements.
  EXPECT_EQ(ToUtf8(settings.Destination.Properties.at(u"P").ToXml()),
            "<P>abc&lt;d&gt;&amp;efh</P>\r\n");
}

TEST(SettingsReading, WhitespaceOnlyTextIsDroppedOtherTextIsKeptWhole) {
  DPAPlugInSettings settings;
  // The line breaks and indentation between the elements are whitespace-only text too. They are
  // dropped before the reader looks for stray text, so an indented settings file is not refused.
  ASSERT_TRUE(ReadSettingsText(settings,
                               u"\r\n<Settings>\r\n  <DestinationSettings>\r\n"
                               u"    <Blank>  \t\r\n </Blank>\r\n"
                               u"    <Padded> Ann  B </Padded>\r\n"
                               u"    <Nested> <x>1</x> <y> </y>2 </Nested>\r\n"
                               u"  </DestinationSettings>\r\n</Settings>\r\n"));
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"Blank"), u"");
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"Padded"), u" Ann  B ");
  // The rule applies to each piece of text and not to the joined value. The blank pieces around
  // and inside the nested elements go, "1" and "2 " stay, and the result is "12 " with its
  // trailing space.
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"Nested"), u"12 ");
}

TEST(SettingsReading, DeclarationCommentsAndInstructionsOutsideTheRootAreAllowed) {
  DPAPlugInSettings settings;
  // A leading byte order mark is accepted, and the declaration may follow it. Comments and
  // instructions are fine before and after the root, though as direct children of the root they
  // stop the read.
  ASSERT_TRUE(ReadSettingsText(settings,
                               u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                               u"<!-- stored by the host --><?host x?>\r\n"
                               u"<Settings><CommonSettings><K>v</K></CommonSettings></Settings>"
                               u"\r\n<!-- end -->"));
  EXPECT_EQ(settings.Common.GetPropertyValue(u"K"), u"v");
}

TEST(SettingsReading, ReferencesAndCharactersBeyondAscii) {
  DPAPlugInSettings settings;
  ASSERT_TRUE(
      ReadSettingsText(settings,
                       u"<Settings><DestinationSettings>"
                       u"<P q=\"&quot;&#x41;&#9;\">&#65;&#x1F600;&lt;&amp;&apos;\u00e9\u4e2d"
                       u"\U0001F600</P>"
                       u"<\u00c9l\u00e8ve>1</\u00c9l\u00e8ve>"
                       u"</DestinationSettings></Settings>"));
  // The emoji appears twice, once from the numeric reference and once from the literal character,
  // and both give the same surrogate pair.
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"P"), u"A\U0001F600<&'\u00e9\u4e2d\U0001F600");
  // The references give a quote, an A and a tab. The tab stays a tab because it was written as a
  // reference.
  EXPECT_EQ(settings.Destination.Properties.at(u"P").Attributes.at(u"q"), u"\"A\t");
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"\u00c9l\u00e8ve"), u"1");
}

TEST(SettingsReading, UnpairedSurrogatesBecomeReplacementCharacters) {
  DPAPlugInSettings settings;
  // Puts lone surrogates in the element name, the attribute value and the text. In the text 0xD83D
  // and 0xDE00 would form a pair if they were adjacent; the "y" between them makes each unpaired,
  // so each becomes its own U+FFFD.
  const WideString text = WideString(u"<Settings><DestinationSettings><P") + u'\xDC00' + u" a=\"" +
                          u'\xD800' + u"\">x" + u'\xD83D' + u"y" + u'\xDE00' + u"</P" + u'\xDC00' +
                          u"></DestinationSettings></Settings>";
  ASSERT_TRUE(ReadSettingsText(settings, text));
  // The name is converted the same way in the start and the end tag, so the tags still match and
  // the property is stored under the converted name.
  const DPAProperty& property = settings.Destination.Properties.at(u"P\uFFFD");
  EXPECT_EQ(property.Value, u"x\uFFFDy\uFFFD");
  EXPECT_EQ(property.Attributes.at(u"a"), u"\uFFFD");
}

TEST(SettingsReading, SpecialCharactersSurviveWriteAndRead) {
  // Holds the five escaped characters, a piece that already looks like a reference, and a
  // character outside the basic plane.
  const WideString special = u"a&b<c>d'e\"f&amp;g \U0001F600";
  DPAPlugInSettings written;
  written.Destination.SetProperty(u"UserName", special);
  DPAProperty& property = written.Destination.Properties.at(u"UserName");
  property.Attributes[u"x"] = special;
  written.Common.SetProperty(u"C", u"<&>");

  const WideString text = written.ToXml();
  // The "&amp;" in the value has to be written as "&amp;amp;"; left as it was, it would come back
  // as a single "&".
  EXPECT_NE(text.find(u"a&amp;b&lt;c&gt;d&apos;e&quot;f&amp;amp;g"), WideString::npos);

  DPAPlugInSettings read;
  ASSERT_TRUE(ReadSettingsText(read, text));
  EXPECT_EQ(read.Destination.GetPropertyValue(u"UserName"), special);
  EXPECT_EQ(read.Destination.Properties.at(u"UserName").Attributes.at(u"x"), special);
  EXPECT_EQ(read.Common.GetPropertyValue(u"C"), u"<&>");
  // Writing what was read gives the same text again, so repeated saving and loading does not add
  // further escapes.
  EXPECT_EQ(read.ToXml(), text);
}

// ---------------------------------------------------------------------------
// Failures: what stays and what changes

struct FailureCase {
  // Names the case in the trace when one of its expectations fails.
  const char* label;
  WideString text;
  std::string expected;  // the settings text afterwards, starting from Seeded()
};

// Destination replaced by {A: 1}, common as seeded.
const std::string kDestinationRead =
    Lines({"<Settings>", "<DestinationSettings>", "<A>1</A>", "</DestinationSettings>",
           "<CommonSettings>", "<Keep>c</Keep>", "</CommonSettings>", "</Settings>"});

// A text that loads whole. Several cases put one piece before or after it, so that piece is the
// only reason for the refusal.
const WideString kValid =
    u"<Settings><DestinationSettings><A>1</A></DestinationSettings>"
    u"<CommonSettings><K>2</K></CommonSettings></Settings>";

// Places the value between the tags without escaping it, so that markup, broken references and
// forbidden characters reach the reader as they are.
WideString WithValue(std::u16string_view value) {
  return u"<Settings><DestinationSettings><A>" + WideString(value) +
         u"</A></DestinationSettings></Settings>";
}

// A false result does not mean that the settings are unchanged. Sections are applied as they are
// reached: with a comment between the two sections, the destination holds the new A while the
// common section still holds the old Keep.
TEST(SettingsFailures, EachFailureChangesOnlyWhatWasReadBeforeIt) {
  // The truncated text loses its last five units, "ings>", and so ends in "</Sett". The embedded
  // NUL passes its length, 3, because a plain literal would end at the NUL. In the case with text
  // first inside the common section, the section is already replaced when the text is met, so it
  // ends up empty, without Keep and in its lower-case spelling.
  const std::vector<FailureCase> cases = {
      // The text does not load: nothing changes.
      {"empty text", u"", kSeededXml},
      {"only whitespace", u" \r\n\t", kSeededXml},
      {"not XML", u"UserName=Ann", kSeededXml},
      {"truncated", kValid.substr(0, kValid.size() - 5), kSeededXml},
      {"end tag mismatch",
       u"<Settings><DestinationSettings><A>1</B></DestinationSettings></Settings>", kSeededXml},
      {"unquoted attribute",
       u"<Settings><DestinationSettings><A k=v>1</A></DestinationSettings></Settings>", kSeededXml},
      {"two document elements", kValid + u"<Settings/>", kSeededXml},
      {"text before the root", u"x" + kValid, kSeededXml},
      {"text after the root", kValid + u"x", kSeededXml},
      {"CDATA outside the root", kValid + u"<![CDATA[x]]>", kSeededXml},
      {"declaration not first", u"<!-- c --><?xml version=\"1.0\"?>" + kValid, kSeededXml},
      {"declaration inside the root",
       u"<Settings><?xml version=\"1.0\"?><DestinationSettings/></Settings>", kSeededXml},
      {"document type declaration", u"<!DOCTYPE Settings>" + kValid, kSeededXml},
      {"embedded NUL", WithValue(WideString(u"a\0b", 3)), kSeededXml},
      {"NUL after the root", kValid + WideString(1, u'\0'), kSeededXml},
      {"control character", WithValue(u"a\x01"), kSeededXml},
      {"U+FFFF", WithValue(u"a\xFFFF"), kSeededXml},
      {"undeclared entity", WithValue(u"&nbsp;"), kSeededXml},
      {"bare ampersand", WithValue(u"a & b"), kSeededXml},
      {"reference without semicolon", WithValue(u"&#65"), kSeededXml},
      {"reference to NUL", WithValue(u"a&#0;b"), kSeededXml},
      {"reference to a surrogate", WithValue(u"&#xD800;"), kSeededXml},
      {"reference beyond U+10FFFF", WithValue(u"&#x110000;"), kSeededXml},
      {"reference with upper-case X", WithValue(u"&#X41;"), kSeededXml},
      {"huge decimal reference", WithValue(u"&#99999999999999999999999999;"), kSeededXml},
      {"unterminated comment", u"<Settings><!-- x </Settings>", kSeededXml},
      // The root is not the settings root: nothing changes.
      {"root named Config", u"<Config><DestinationSettings><A>1</A></DestinationSettings></Config>",
       kSeededXml},
      {"root named Setting", u"<Setting/>", kSeededXml},
      {"root named SettingsX", u"<SettingsX/>", kSeededXml},
      // A non-element child of the root: the sections before it are read.
      {"comment first in the root",
       u"<Settings><!-- x --><DestinationSettings><A>1</A></DestinationSettings></Settings>",
       kSeededXml},
      {"comment after the destination section",
       u"<Settings><DestinationSettings><A>1</A></DestinationSettings><!-- x -->"
       u"<CommonSettings><K>2</K></CommonSettings></Settings>",
       kDestinationRead},
      {"text after the destination section",
       u"<Settings><DestinationSettings><A>1</A></DestinationSettings>x"
       u"<CommonSettings><K>2</K></CommonSettings></Settings>",
       kDestinationRead},
      {"instruction after the destination section",
       u"<Settings><DestinationSettings><A>1</A></DestinationSettings><?pi x?>"
       u"<CommonSettings><K>2</K></CommonSettings></Settings>",
       kDestinationRead},
      {"CDATA after the destination section",
       u"<Settings><DestinationSettings><A>1</A></DestinationSettings><![CDATA[ ]]>"
       u"<CommonSettings><K>2</K></CommonSettings></Settings>",
       kDestinationRead},
      // A non-element child inside a section: that section keeps the
      // properties before it, and later sections are not read.
      {"comment inside the destination section",
       u"<Settings><DestinationSettings><A>1</A><!-- x --><B>2</B></DestinationSettings>"
       u"<CommonSettings><K>2</K></CommonSettings></Settings>",
       kDestinationRead},
      {"text inside the destination section",
       u"<Settings><DestinationSettings><A>1</A>x<B>2</B></DestinationSettings>"
       u"<CommonSettings><K>2</K></CommonSettings></Settings>",
       kDestinationRead},
      {"text first inside the common section, spelled in lower case",
       u"<Settings><DestinationSettings><A>1</A></DestinationSettings>"
       u"<commonsettings>x<K>2</K></commonsettings></Settings>",
       Lines({"<Settings>", "<DestinationSettings>", "<A>1</A>", "</DestinationSettings>",
              "<commonsettings>", "</commonsettings>", "</Settings>"})},
      {"instruction inside the common section",
       u"<Settings><DestinationSettings><A>1</A></DestinationSettings>"
       u"<CommonSettings><K>2</K><?pi?><L>3</L></CommonSettings></Settings>",
       Lines({"<Settings>", "<DestinationSettings>", "<A>1</A>", "</DestinationSettings>",
              "<CommonSettings>", "<K>2</K>", "</CommonSettings>", "</Settings>"})},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh root, because a read that fails part way leaves its changes behind.
    DPAPlugInSettings settings = Seeded();
    EXPECT_FALSE(ReadSettingsText(settings, c.text));
    EXPECT_EQ(Xml(settings), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Hostile texts

WideString Repeat(std::u16string_view piece, std::size_t times) {
  // Repeats the piece, giving an empty text for zero times. The full size is reserved first, so
  // the long texts below are built without repeated copying.
  WideString text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

TEST(SettingsHostile, DeepNestingIsReadWithoutExhaustingTheStack) {
  // Deep enough that a reader using a stack frame for each level would be likely to run out of
  // stack.
  constexpr std::size_t kDepth = 100000;
  const WideString open = Repeat(u"<a>t", kDepth);
  const WideString close = Repeat(u"u</a>", kDepth);

  DPAPlugInSettings settings;
  // Each level adds a "t" before its child and a "u" after it, so the value is 100,000 t, one "!"
  // and 100,000 u. A wrong order or a lost level would show.
  ASSERT_TRUE(ReadSettingsText(settings, WithValue(open + u"!" + close)));
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"A"),
            Repeat(u"t", kDepth) + u"!" + Repeat(u"u", kDepth));

  // The same depth in a skipped element, and cut off before it closes.
  settings = Seeded();
  // Skipping an element has to cope with the same depth as reading one, since the end of Other is
  // found only after its nested elements have closed.
  ASSERT_TRUE(
      ReadSettingsText(settings, u"<Settings><Other>" + open + close + u"</Other></Settings>"));
  EXPECT_EQ(Xml(settings), kSeededXml);
  // With 100,000 elements still open the text does not load, so the destination section keeps its
  // old contents although its start tag was there.
  EXPECT_FALSE(ReadSettingsText(settings, u"<Settings><DestinationSettings><A>" + open));
  EXPECT_EQ(Xml(settings), kSeededXml);
}

TEST(SettingsHostile, DocumentTypeDeclarationsAreNeverResolved) {
  quillbox::test::TempDir dir;
  // The content of a file that some of the declarations point to. If one of them were followed,
  // this text could turn up in the settings.
  const std::string marker = "file-content-that-must-stay-unread";
  const std::string path = dir.WriteFile("outside.txt", marker).string();
  const WideString wide_path = FromUtf8(path);
  // Refers to the entity e, which the first cases declare in different ways; a reader that
  // resolved it would put the result into UserName.
  const WideString body =
      u"<Settings><DestinationSettings><UserName>&e;</UserName></DestinationSettings></Settings>";

  // In the nested entities each level holds ten of the one below, so the reference to l9 would
  // expand to a thousand million copies of "lol", three thousand million characters. The case
  // without references has an ordinary body, which shows that the declaration alone is enough for
  // a refusal. The last two test depth inside the declaration itself.
  const std::vector<std::pair<const char*, WideString>> cases = {
      {"internal entity", u"<!DOCTYPE Settings [<!ENTITY e \"Eve\">]>" + body},
      {"external entity",
       u"<!DOCTYPE Settings [<!ENTITY e SYSTEM \"file://" + wide_path + u"\">]>" + body},
      {"external entity, plain path",
       u"<!DOCTYPE Settings [<!ENTITY e SYSTEM \"" + wide_path + u"\">]>" + body},
      {"external DTD", u"<!DOCTYPE Settings SYSTEM \"" + wide_path + u"\">" + body},
      {"parameter entity",
       u"<!DOCTYPE Settings [<!ENTITY % p SYSTEM \"" + wide_path + u"\"> %p;]>" + body},
      {"billion laughs",
       u"<!DOCTYPE Settings [<!ENTITY l \"lol\">"
       u"<!ENTITY l1 \"&l;&l;&l;&l;&l;&l;&l;&l;&l;&l;\">"
       u"<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">"
       u"<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">"
       u"<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\">"
       u"<!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">"
       u"<!ENTITY l6 \"&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;\">"
       u"<!ENTITY l7 \"&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;\">"
       u"<!ENTITY l8 \"&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;\">"
       u"<!ENTITY l9 \"&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;\">]>"
       u"<Settings><DestinationSettings><UserName>&l9;</UserName></DestinationSettings>"
       u"</Settings>"},
      {"declarations without references",
       u"<!DOCTYPE Settings [<!ELEMENT Settings ANY><!ATTLIST Settings a CDATA \"d\">]>"
       u"<Settings><DestinationSettings><UserName>x</UserName></DestinationSettings></Settings>"},
      {"deeply nested groups", u"<!DOCTYPE Settings [" + Repeat(u"<!", 100000) + body},
      {"deeply nested ignored sections", u"<!DOCTYPE Settings [" + Repeat(u"<![IGNORE[", 100000) +
                                             Repeat(u"]]>", 100000) + u"]>" + body},
  };
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    DPAPlugInSettings settings = Seeded();
    EXPECT_FALSE(ReadSettingsText(settings, text));
    const std::string xml = Xml(settings);
    EXPECT_EQ(xml, kSeededXml);
    // Still runs when the comparison above has failed, and then tells whether the difference came
    // from the file's content.
    EXPECT_EQ(xml.find(marker), std::string::npos);
  }
}

TEST(SettingsHostile, HugeTextsAreReadWhole) {
  // 16,777,216 units, which is 32 MiB of UTF-16 text in one value.
  constexpr std::size_t kValueUnits = 16u << 20;
  WideString value(kValueUnits, u'x');
  value[kValueUnits / 2] = u'y';  // a marker mid-way, so the value is not uniform
  DPAPlugInSettings settings;
  ASSERT_TRUE(ReadSettingsText(settings, WithValue(value)));
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"A"), value);

  // Many properties and many attributes on one of them.
  WideString text = u"<Settings><CommonSettings><P";
  // The tag of P is still open here, and the loop adds a0 to a19999 to it. The names have to
  // differ, because an attribute repeated in one tag makes the text malformed.
  for (int i = 0; i < 20000; ++i) {
    text += u" a" + FromUtf8(std::to_string(i)) + u"=\"v\"";
  }
  text += u"/>";
  // Adds p0 to p99999 as separate properties after P.
  for (int i = 0; i < 100000; ++i) {
    text += u"<p" + FromUtf8(std::to_string(i)) + u">v</p" + FromUtf8(std::to_string(i)) + u">";
  }
  text += u"</CommonSettings></Settings>";
  ASSERT_TRUE(ReadSettingsText(settings, text));
  // The 100,000 numbered properties and P itself.
  EXPECT_EQ(settings.Common.Properties.size(), 100001u);
  EXPECT_EQ(settings.Common.Properties.at(u"P").Attributes.size(), 20000u);
  // The last property in the text, so finding it shows that the read got to the end.
  EXPECT_EQ(settings.Common.GetPropertyValue(u"p99999"), u"v");
}

}  // namespace
}  // namespace DPAUtils
