// Code points and their UTF-8 and UTF-16 forms at the edges of each length.
#include "util/utf.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillbox::util {
namespace {

TEST(Utf, EachFormAtTheEdgesOfItsLength) {
  const struct {
    char32_t c;
    std::string utf8;
    std::u16string utf16;
  } kCases[] = {
      {0x0, std::string(1, '\0'), std::u16string(1, u'\0')},
      {0x7F, "\x7F", u"\x7F"},
      {0x80, "\xC2\x80", u"\x80"},
      {0x7FF, "\xDF\xBF", u"\x7FF"},
      {0x800, "\xE0\xA0\x80", u"\x800"},
      {0xFFFD, "\xEF\xBF\xBD", u"\xFFFD"},
      {0x10000, "\xF0\x90\x80\x80", u"\xD800\xDC00"},
      {0x1F600, "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
  };
  for (const auto& c : kCases) {
    std::string utf8;
    AppendUtf8(utf8, c.c);
    EXPECT_EQ(utf8, c.utf8) << std::hex << static_cast<uint32_t>(c.c);
    std::u16string utf16;
    AppendUtf16(utf16, c.c);
    EXPECT_EQ(utf16, c.utf16) << std::hex << static_cast<uint32_t>(c.c);
    std::size_t i = 0;
    EXPECT_EQ(NextUtf8CodePoint(c.utf8, i), c.c) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(i, c.utf8.size());
  }
}

TEST(Utf, BadSequencesAreRefusedAndSkippedToTheNextOne) {
  const struct {
    std::string text;
    std::size_t skipped;  // bytes the bad sequence takes
  } kCases[] = {
      {"\x80", 1},              // a continuation byte alone
      {"\xFF", 1},              // no UTF-8 byte at all
      {"\xC0\xAF", 2},          // overlong '/'
      {"\xE0\x80\xAF", 3},      // overlong '/' again
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xF4\x90\x80\x80", 4},  // past U+10FFFF
      {"\xE2\x82", 2},          // cut short at the end
      {"\xE2\x82"
       "A",
       2},  // cut short by an ASCII byte, which is kept
  };
  for (const auto& c : kCases) {
    std::size_t i = 0;
    EXPECT_FALSE(NextUtf8CodePoint(c.text, i).has_value()) << c.text;
    EXPECT_EQ(i, c.skipped) << c.text;
    EXPECT_FALSE(DecodeUtf8(c.text).has_value()) << c.text;
  }
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9\xF0\x9F\x98\x80"), std::u32string(U"a\u00E9\U0001F600"));
  EXPECT_EQ(DecodeUtf8(""), std::u32string());
}

}  // namespace
}  // namespace quillbox::util
