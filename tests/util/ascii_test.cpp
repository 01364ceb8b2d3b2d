// ASCII case folding and trimming: only the 26 letters and the four blanks
// count, whatever the locale or the bytes around them.
#include "util/ascii.h"

#include <gtest/gtest.h>

namespace quillbox::util {
namespace {

TEST(Ascii, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(AsciiLowered("Content-TYPE: x/Y"), "content-type: x/y");
  // Bytes of UTF-8 (here "\xC3\x84" is A with diaeresis) and the letters
  // around 'A'..'Z' stay as they are.
  EXPECT_EQ(AsciiLowered("\xC3\x84@[`{Z"), "\xC3\x84@[`{z");
  EXPECT_EQ(AsciiLowered(u"\u0130I\u00C4"), u"\u0130i\u00C4");
}

TEST(Ascii, EqualityIgnoresOnlyAsciiCase) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } kCases[] = {
      {"Settings", "SETTINGS", true},
      {"destinationsettings", "DestinationSettings", true},
      {"", "", true},
      {"Settings", "Setting", false},
      {"Settings", "SettingsX", false},
      {"@", "`", false},                // 0x40 and 0x60 differ by the case bit
      {"\xC3\xA4", "\xC3\x84", false},  // a and A with diaeresis
      {"stra\xC3\x9F"
       "e",
       "STRASSE", false},  // no folding beyond ASCII
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(EqualsIgnoreAsciiCase(u"HTTPS", u"https"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase(u"\u0131", u"I"));  // dotless i is not i
}

TEST(Ascii, TrimmingTakesOnlyTheFourBlanks) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"  a b \t\r\n", "a b"},
      {"\r\n", ""},
      {"", ""},
      {"x", "x"},
      {"\va\f", "\va\f"},  // vertical tab and form feed stay
      {"\xC2\xA0"
       "a",
       "\xC2\xA0"
       "a"},  // so does a no-break space
  };
  for (const auto& [text, trimmed] : kCases) {
    EXPECT_EQ(TrimAsciiSpace(text), trimmed) << text;
  }
}

TEST(Ascii, LowerHexWritesEveryByteAsTwoDigits) {
  const unsigned char bytes[] = {0x00, 0x01, 0x0f, 0x10, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(LowerHex(bytes), "00010f107f80abff");
  EXPECT_EQ(LowerHex({}), "");
}

}  // namespace
}  // namespace quillbox::util
