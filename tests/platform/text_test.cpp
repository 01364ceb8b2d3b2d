#include <gtest/gtest.h>

#include "platform/text.h"

namespace quillbox {
namespace {

TEST(Text, Utf8RoundTripKeepsEveryPlane) {
  const WideString text = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(ToUtf8(text), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
}

}  // namespace
}  // namespace quillbox
