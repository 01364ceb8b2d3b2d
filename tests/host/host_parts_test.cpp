// The host's own pieces that need no plug-in: the shell line syntax, the
// language names, property names, the settings edit, the store's file
// names, the escaping of texts shown on a terminal and written as JSON.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/json.h"
#include "host/settings_store.h"
#include "host/terminal_text.h"
#include "host/xml_texts.h"

namespace quillbox::host {
namespace {

using Words = std::vector<std::string>;

// Words end at unquoted blanks. A # starts a comment at the beginning of a word, so a#b stays
// whole. Empty quotes still make a word, and adjacent quoted pieces join into one. Within double
// quotes a backslash escapes a quote or another backslash and otherwise stays, as in \n; within
// single quotes it is an ordinary character.
TEST(ShellLine, SplitsLikeAShellForPlainWords) {
  const struct {
    std::string line;
    Words words;
  } cases[] = {
      {"", {}},
      {"   \t\r\n", {}},
      {"# only a comment", {}},
      {"ls a#b # comment", {"ls", "a#b"}},
      {"send  'a b.pdf'\t\"c d.pdf\"", {"send", "a b.pdf", "c d.pdf"}},
      {"ls ''", {"ls", ""}},
      {"ls \"\"", {"ls", ""}},
      {R"(x "a \"q\" \\ \n $")", {"x", R"(a "q" \ \n $)"}},
      {R"(x 'no \escape')", {"x", R"(no \escape)"}},
      {R"(x a\ b \'c)", {"x", "a b", "'c"}},
      {R"(settings --set "RemoteFolder=/a b"'/c')", {"settings", "--set", "RemoteFolder=/a b/c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitShellLine(c.line), c.words) << c.line;
  }
  EXPECT_THROW(SplitShellLine("ls 'open"), UsageError);
  // The last quote is escaped, so it belongs to the word and the opening quote is never closed.
  EXPECT_THROW(SplitShellLine("ls \"open \\\""), UsageError);
  // A NUL would cut the word short where it is handed on; wherever it
  // stands, quoted or escaped, the line is refused.
  for (const std::string& line : {std::string("ls a\0b", 6), std::string("ls 'a\0b'", 8),
                                  std::string("ls a\\\0", 6), std::string("ls # \0", 6)}) {
    // The lengths given above keep the NUL in the string, which would otherwise end there. The
    // last line has its NUL inside a comment and is refused as well. The failure message shows the
    // size, as a NUL has no visible form.
    EXPECT_THROW(SplitShellLine(line), UsageError) << line.size();
  }
}

// Letter case and the choice between - and _ do not matter, and zh-HK shares the code of zh-TW.
// Numbers are taken from 0 to 8. A bare pt or zh is refused rather than matched to one of the
// regional names, and de-DE is refused because de is listed without a region.
TEST(LanguageCodes, NamesAndNumbersMapToTheHostsCodes) {
  const struct {
    const char* code;
    std::optional<int32_t> expected;
  } cases[] = {
      {"en", 0},    {"de", 1},    {"FR", 2},    {"es", 3},     {"it", 4},
      {"pt-BR", 5}, {"pt_br", 5}, {"zh-CN", 6}, {"zh_TW", 7},  {"zh-HK", 7},
      {"ko", 8},    {"0", 0},     {"8", 8},     {"9", {}},     {"-1", {}},
      {"pt", {}},   {"", {}},     {"zh", {}},   {"de-DE", {}}, {"10", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLanguage(c.code), c.expected) << c.code;
  }
}

TEST(PropertyNames, AreXmlNamesWithoutColons) {
  // The literals are split after a hex escape because b and e are hex digits themselves: "\x9Cber"
  // would be read as one oversized escape.
  for (const char* good : {"RemoteFolder", "_x", "a-b.c_9",
                           "\xC3\x9C"
                           "ber",
                           "\xE5\x90\x8D"}) {
    EXPECT_TRUE(IsXmlName(good)) << good;
  }
  // The last three are not valid UTF-8: a byte that cannot occur, a sequence cut after its first
  // byte, and such a cut at the end of an otherwise good name.
  for (const char* bad : {"", "1abc", "-a", ".a", "a b", "a:b", "a<b", "a&b", "a=b", "a/b", "\xFF",
                          "\xC3", "caf\xC3\xA9\xC3"}) {
    EXPECT_FALSE(IsXmlName(bad)) << bad;
  }
}

// The settings edit parsed back, to compare structure rather than bytes.
pugi::xml_document Parse(const std::string& text) {
  pugi::xml_document document;
  // EXPECT rather than ASSERT, since the fatal macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_TRUE(document.load_string(text.c_str())) << text;
  return document;
}

TEST(SettingsEdit, AddsOrReplacesThePropertyOfTheDestinationSection) {
  const std::string initial =
      "<Settings>\r\n<DestinationSettings>\r\n<UserName></UserName>\r\n</DestinationSettings>\r\n"
      "<CommonSettings>\r\n<Theme>dark</Theme>\r\n</CommonSettings>\r\n</Settings>";
  const std::string added = SetDestinationProperty(initial, "RemoteFolder", "/R&D <\"x\">");
  // The edit must not add an XML declaration that the given text did not have.
  EXPECT_EQ(added.find("<?xml"), std::string::npos);
  // In element text &, < and > are escaped while the double quotes stay as they are.
  EXPECT_NE(added.find("<RemoteFolder>/R&amp;D &lt;\"x\"&gt;</RemoteFolder>"), std::string::npos);
  // The document has to stay in a variable: the nodes taken from it are handles into its tree and
  // end with it.
  auto document = Parse(added);
  const auto destination = document.child("Settings").child("DestinationSettings");
  EXPECT_STREQ(destination.child_value("RemoteFolder"), "/R&D <\"x\">");
  EXPECT_TRUE(destination.child("UserName"));
  EXPECT_STREQ(document.child("Settings").child("CommonSettings").child_value("Theme"), "dark");
  EXPECT_EQ(DestinationProperty(added, "RemoteFolder"), "/R&D <\"x\">");

  const std::string replaced = SetDestinationProperty(added, "RemoteFolder", "/other");
  auto again = Parse(replaced);
  const auto section = again.child("Settings").child("DestinationSettings");
  EXPECT_STREQ(section.child_value("RemoteFolder"), "/other");
  // A second element of the same name would mean that the edit appended instead of replacing.
  EXPECT_FALSE(section.child("RemoteFolder").next_sibling("RemoteFolder"));

  // An empty value leaves an empty element, which the plug-in reads as "".
  const std::string emptied = SetDestinationProperty(replaced, "RemoteFolder", "");
  // An empty element reads as an empty string, which differs from the nullopt of a property that
  // is not there.
  EXPECT_EQ(DestinationProperty(emptied, "RemoteFolder"), "");
}

TEST(SettingsEdit, FindsTheSectionInAnyLetterCaseAndKeepsWhatItDoesNotTouch) {
  const std::string text =
      "<settings><destinationSETTINGS><UserName b=\"2\" a=\"1\">ann<i>e</i></UserName>"
      "<Other>keep</Other></destinationSETTINGS><CommonSettings><Keep>1</Keep>"
      "</CommonSettings></settings>";
  // The value is the text of the whole element, nested elements included: "ann" plus the "e"
  // inside <i>. The next line shows that the property name, unlike the section name, is matched
  // with its letter case.
  EXPECT_EQ(DestinationProperty(text, "UserName"), "anne");
  EXPECT_EQ(DestinationProperty(text, "username"), std::nullopt);
  const std::string edited = SetDestinationProperty(text, "UserName",
                                                    "\xC3\x9C"
                                                    "la");
  auto document = Parse(edited);
  const auto root = document.child("settings");
  // The edit must reuse the section it found, not add a second one in the usual spelling.
  EXPECT_FALSE(root.child("DestinationSettings"));
  const auto user = root.child("destinationSETTINGS").child("UserName");
  EXPECT_STREQ(user.child_value(),
               "\xC3\x9C"
               "la");
  // A new value replaces all of the element's content, the nested element too, while its
  // attributes survive.
  EXPECT_FALSE(user.child("i"));
  EXPECT_STREQ(user.attribute("a").value(), "1");
  EXPECT_STREQ(user.attribute("b").value(), "2");
  EXPECT_STREQ(root.child("destinationSETTINGS").child_value("Other"), "keep");
  EXPECT_STREQ(root.child("CommonSettings").child_value("Keep"), "1");
}

// An empty text counts as no settings yet and gets the whole skeleton. A text that does not parse,
// or has another root, makes the edit throw, while reading a property from such a text just gives
// nullopt.
TEST(SettingsEdit, MakesTheSectionOrTheTextWhenMissingAndRefusesOtherTexts) {
  auto fromEmpty = Parse(SetDestinationProperty("", "UserName", "ann"));
  EXPECT_STREQ(fromEmpty.child("Settings").child("DestinationSettings").child_value("UserName"),
               "ann");
  // The plug-in reads the later of two sections; the edit goes there.
  const std::string twice =
      "<Settings><DestinationSettings><A>1</A></DestinationSettings>"
      "<DestinationSettings><A>2</A></DestinationSettings></Settings>";
  EXPECT_EQ(DestinationProperty(twice, "A"), "2");
  EXPECT_EQ(DestinationProperty(SetDestinationProperty(twice, "A", "3"), "A"), "3");
  auto noSection =
      Parse(SetDestinationProperty("<Settings><CommonSettings/></Settings>", "A", "1"));
  // A section made by the edit goes in front of CommonSettings.
  EXPECT_STREQ(noSection.child("Settings").first_child().name(), "DestinationSettings");
  EXPECT_THROW(SetDestinationProperty("<Settings>", "A", "1"), HostError);
  EXPECT_THROW(SetDestinationProperty("<Other/>", "A", "1"), HostError);
  EXPECT_EQ(DestinationProperty("not xml", "A"), std::nullopt);
}

TEST(JobDescription, NamesEveryFileWithItsPathAndBaseNameEscaped) {
  // The line break in the last name needs a character reference: a parser turns a raw line break
  // within an attribute into a space, and the name would not come back the same.
  const std::string job = BuildJobDescription({"/in/a.pdf", "/in/R&D \"<1>\".jpg", "/x/\n.png"});
  auto document = Parse(job);
  const auto root = document.document_element();
  EXPECT_STREQ(root.name(), "Job");
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& file : root.children()) {
    EXPECT_STREQ(file.name(), "File");
    files.emplace_back(file.attribute("LocalPathName").value(),
                       file.attribute("DestinationFileName").value());
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/in/a.pdf", "a.pdf"}, {"/in/R&D \"<1>\".jpg", "R&D \"<1>\".jpg"}, {"/x/\n.png", "\n.png"}};
  EXPECT_EQ(files, expected);
}

// Each byte outside the allowed set becomes one underscore, so the two bytes of the last letter
// give two of them. Dots are kept, but a name of nothing, "." or ".." would not name a file in the
// folder and is replaced as a whole.
TEST(SettingsStoreName, IsOneHarmlessComponentForAnyId) {
  const struct {
    const char* id;
    const char* name;
  } cases[] = {
      {"{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}", "{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}.xml"},
      {"../../etc/x", ".._.._etc_x.xml"},
      {"", "unnamed-plugin.xml"},
      {".", "unnamed-plugin.xml"},
      {"..", "unnamed-plugin.xml"},
      {"a b\n\xC3\x9C", "a_b___.xml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreFileName(c.id), c.name) << c.id;
  }
  // A long id is cut, which keeps the name, its ending included, below the 255 bytes that common
  // Linux file systems allow.
  EXPECT_LE(StoreFileName(std::string(1000, 'a')).size(), 210U);
}

// Tab, line feed and CR LF pass, but a CR on its own is escaped because it would let later text
// overwrite the line. Controls encoded as two bytes, such as U+009B, are escaped by code point,
// while U+00A0 next to them is printable and stays. An invalid byte becomes U+FFFD.
TEST(TerminalText, ControlCharactersAreEscaped) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain \xC3\x9C"
       "ber.pdf",
       "plain \xC3\x9C"
       "ber.pdf"},
      {"tab\tline\nCRLF\r\n", "tab\tline\nCRLF\r\n"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"title\x1b]0;x\x07", "title\\x1b]0;x\\x07"},
      {"over\rwrite", "over\\x0dwrite"},
      {"end\r", "end\\x0d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi\xC2\x9B"
       "2J next\xC2\x85 nbsp\xC2\xA0",
       "csi\\u009b2J next\\u0085 nbsp\xC2\xA0"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForTerminal(c.text), c.shown) << c.shown;
  }
}

TEST(JsonText, StringsAreAsciiWithEveryOtherCharacterEscaped) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"plain text/path 1.pdf", "\"plain text/path 1.pdf\""},
      {"\"quoted\" back\\slash", "\"\\\"quoted\\\" back\\\\slash\""},
      {"tab\tline\ncr\r", "\"tab\\tline\\ncr\\r\""},
      {std::string("nul\0bell\a\x1b[2J\x1f\x7f", 15),
       "\"nul\\u0000bell\\u0007\\u001b[2J\\u001f\\u007f\""},
      {"\xC3\x9C"
       "ber \xC2\x85 \xE2\x80\xA8 \xEF\xBF\xBF",
       "\"\\u00dcber \\u0085 \\u2028 \\uffff\""},
      {"\xF0\x9F\x93\x84 \xF4\x8F\xBF\xBF", "\"\\ud83d\\udcc4 \\udbff\\udfff\""},
      // Not UTF-8: a stray byte, a cut sequence, an encoded surrogate.
      {"a\xFF"
       "b\xE2\x80 \xED\xA0\x80",
       "\"a\\ufffdb\\ufffd \\ufffd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json) << c.json;
  }
}

TEST(JsonText, TheWriterSeparatesMembersAndNests) {
  JsonWriter json;
  // Covers the places where a comma could go wrong: after a key, after an empty object or array,
  // and after a nested one has ended. The last number lies above the range of a signed 32-bit
  // integer and must not turn negative.
  json.BeginObject().Key("a").Number(-1).Key("b").BeginArray();
  json.Bool(true).Null().BeginObject().EndObject().BeginArray().EndArray().String("x");
  json.EndArray().Key("c").BeginArray().Number(1).Number(2).EndArray();
  json.Key("d").Number(4294967295).EndObject();
  EXPECT_EQ(json.Text(), "{\"a\":-1,\"b\":[true,null,{},[],\"x\"],\"c\":[1,2],\"d\":4294967295}");
}

}  // namespace
}  // namespace quillbox::host
