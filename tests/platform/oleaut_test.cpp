// The OLE string library: the Windows layout (a 32-bit byte count just
// before the first unit, the units, a 16-bit NUL) and its NULL rules.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "dpa/oleauto.h"
#include "support/process.h"

namespace {

uint32_t StoredByteCount(BSTR text) {
  uint32_t count = 0;
  std::memcpy(&count, reinterpret_cast<const unsigned char*>(text) - sizeof count, sizeof count);
  return count;
}

TEST(OleStrings, LayoutHoldsByteCountUnitsAndTerminator) {
  const char16_t* texts[] = {u"", u"a", u"Evernote", u"\u4e2d\U0001F600"};
  for (const char16_t* source : texts) {
    const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(source));
    BSTR text = SysAllocString(source);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text, source);  // a copy
    EXPECT_EQ(StoredByteCount(text), length * 2);
    EXPECT_EQ(SysStringLen(text), length);
    EXPECT_EQ(std::memcmp(text, source, length * 2), 0);
    EXPECT_EQ(text[length], u'\0');
    // Units are 2-byte aligned, so the host may read them as char16_t.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(text) % alignof(char16_t), 0u);
    SysFreeString(text);
  }
}

TEST(OleStrings, LengthComesFromTheByteCountNotTheTerminator) {
  const char16_t source[] = {u'a', u'\0', u'b', u'\0', u'c'};
  BSTR text = SysAllocStringLen(source, 5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(StoredByteCount(text), 10u);
  EXPECT_EQ(std::memcmp(text, source, sizeof source), 0);
  EXPECT_EQ(text[5], u'\0');
  SysFreeString(text);

  // A prefix of a longer text is cut at the length and terminated.
  BSTR prefix = SysAllocStringLen(u"Evernote", 4);
  ASSERT_NE(prefix, nullptr);
  EXPECT_EQ(std::u16string(prefix, SysStringLen(prefix)), u"Ever");
  EXPECT_EQ(prefix[4], u'\0');
  SysFreeString(prefix);
}

TEST(OleStrings, NullRules) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);  // does nothing

  // No source text: a string of the length asked for, terminated.
  BSTR blank = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[3], u'\0');
  SysFreeString(blank);

  BSTR empty = SysAllocStringLen(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');
  SysFreeString(empty);
}

TEST(OleStrings, LengthsBeyondTheByteCountAreRefused) {
  // 2^31 units would need a byte count of 2^32: no such string exists.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, UINT32_MAX), nullptr);
}

TEST(OleStrings, LibraryExportsOnlyTheFourFunctions) {
  std::set<std::string> exported;
  for (const auto& [name, type] :
       quillbox::test::DefinedDynamicSymbols(QUILLBOX_NM, QUILLBOX_OLEAUT_PATH)) {
    exported.insert(name);
  }
  EXPECT_EQ(exported, (std::set<std::string>{"SysAllocString", "SysAllocStringLen", "SysStringLen",
                                             "SysFreeString"}));
}

}  // namespace
