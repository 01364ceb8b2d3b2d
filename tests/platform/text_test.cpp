// Wide and narrow text: the UTF-8 conversions for user text and the
// byte-for-byte forms for ASCII values.
#include <gtest/gtest.h>

#include "platform/text.h"

namespace quillbox {
namespace {

TEST(Text, Utf8RoundTripKeepsEveryPlane) {
  const WideString text = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(ToUtf8(text), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  // The edges of each encoding length.
  const WideString edges = u"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF";
  EXPECT_EQ(FromUtf8(ToUtf8(edges)), edges);
  EXPECT_EQ(ToUtf8(u""), "");
  EXPECT_EQ(FromUtf8(""), u"");
  // An embedded NUL is a character like any other.
  EXPECT_EQ(ToUtf8(WideView(u"a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(FromUtf8(std::string_view("a\0b", 3)), WideString(u"a\0b", 3));
}

TEST(Text, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    WideString wide;
    std::string utf8;
  };
  const std::string replacement = "\xef\xbf\xbd";
  const Case cases[] = {
      {WideString(1, u'\xD800'), replacement},                            // lone high
      {WideString(1, u'\xDC00'), replacement},                            // lone low
      {WideString(u"a") + u'\xD83D' + u"b", "a" + replacement + "b"},     // high, then no low
      {WideString(1, u'\xDE00') + u'\xD83D', replacement + replacement},  // low before high
      {WideString(2, u'\xD83D') + u'\xDE00', replacement + "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
  }
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    WideString wide;
  };
  const WideString r(1, u'\xFFFD');
  const Case cases[] = {
      {"\x80", r},  // continuation byte alone
      {"a\xbf"
       "b",
       u"a" + r + u"b"},  // ... between ASCII
      {"\xc3", r},        // truncated at the end
      {"\xe4\xb8", r},    // truncated three-byte sequence
      {"\xe4\xb8"
       "A",
       r + u"A"},                                           // interrupted: the ASCII survives
      {"\xff", r},                                          // never a lead byte
      {"\xc3\xa9\xff\xc3\xa9", u"\u00e9" + r + u"\u00e9"},  // valid neighbours survive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUtf8(c.utf8), c.wide) << ::testing::PrintToString(c.utf8);
  }

  // Forms that a lax decoder would turn into a character (an overlong '/'
  // into '/', say) give replacement characters only.
  const std::string refused[] = {
      "\xc0\xaf",          // overlong '/'
      "\xe0\x80\xaf",      // overlong '/'
      "\xf0\x80\x80\xaf",  // overlong '/'
      "\xed\xa0\x80",      // encoded high surrogate
      "\xed\xbf\xbf",      // encoded low surrogate
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "\xf8\x88\x80\x80\x80",
  };
  for (const auto& utf8 : refused) {
    const WideString wide = FromUtf8(utf8);
    EXPECT_FALSE(wide.empty()) << ::testing::PrintToString(utf8);
    EXPECT_EQ(wide.find_first_not_of(u'\xFFFD'), WideString::npos)
        << ::testing::PrintToString(utf8);
  }
}

TEST(Text, ByteFormsKeepOneByteForEachUnit) {
  EXPECT_EQ(NarrowLowBytes(u"https://host/edam/user?x=1"), "https://host/edam/user?x=1");
  // Only the low byte is kept: U+0141 becomes 0x41.
  EXPECT_EQ(NarrowLowBytes(u"\u0141\u00e9"), "\x41\xe9");
  EXPECT_EQ(NarrowLowBytes(WideView(u"a\0b", 3)), std::string("a\0b", 3));
  // Bytes 0x80 to 0xFF keep their value as units, so widening and
  // narrowing again gives the bytes back.
  const std::string bytes("\x00\x41\x7f\x80\xe9\xff", 6);
  const WideString wide = WidenBytes(bytes);
  ASSERT_EQ(wide.size(), 6u);
  EXPECT_EQ(wide[4], u'\u00e9');
  EXPECT_EQ(wide[5], u'\u00ff');
  EXPECT_EQ(NarrowLowBytes(wide), bytes);
  EXPECT_EQ(Ascii("Evernote"), u"Evernote");
}

TEST(Text, HostTextAndHostStrings) {
  EXPECT_TRUE(HostText(nullptr).empty());
  EXPECT_EQ(HostText(u"abc"), u"abc");
  BSTR text = MakeHostString(WideView(u"a\0b", 3));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(WideView(text, 3), WideView(u"a\0b", 3));
  EXPECT_EQ(text[3], u'\0');
  SysFreeString(text);
  BSTR empty = MakeHostString(u"");
  ASSERT_NE(empty, nullptr);  // an empty host string, not a missing one
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

}  // namespace
}  // namespace quillbox
