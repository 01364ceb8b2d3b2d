// How both transfers read an answer's head, one line at a time, and find
// a field in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/transfer.h"

namespace quillbox::http {
namespace {

struct HeaderLinesCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> fields;
};

TEST(AppendHeaderLine, ReadsFieldsFoldedLinesAndIgnoresTheRest) {
  const HeaderLinesCase cases[] = {
      {"a field, line end trimmed",
       {"Content-Type: text/plain\r\n"},
       {{"Content-Type", "text/plain"}}},
      {"space around the colon and after the value",
       {"X-Id \t:   a  b \t\r\n"},
       {{"X-Id", "a  b"}}},
      {"a folded line with a colon continues the field",
       {"X-A: 1\r\n", " X-B: 2\r\n"},
       {{"X-A", "1 X-B: 2"}}},
      {"empty value", {"X-Empty:\r\n"}, {{"X-Empty", ""}}},
      {"colon in the value", {"Location: http://h:1/p\r\n"}, {{"Location", "http://h:1/p"}}},
      {"folded lines continue the field",
       {"X-Long: one\r\n", " two \r\n", "\tthree\r\n", "X-Next: 4\r\n"},
       {{"X-Long", "one two three"}, {"X-Next", "4"}}},
      {"a folded line of spaces adds nothing", {"X-A: 1\r\n", "  \t \r\n"}, {{"X-A", "1"}}},
      {"a folded line before any field is dropped", {" stray\r\n", "X-A: 1\r\n"}, {{"X-A", "1"}}},
      {"the empty line and lines without a colon",
       {"X-A: 1\r\n", "no colon here\r\n", "\r\n", ""},
       {{"X-A", "1"}}},
      {"repeated fields stay apart",
       {"Set-Cookie: a\r\n", "Set-Cookie: b\r\n"},
       {{"Set-Cookie", "a"}, {"Set-Cookie", "b"}}},
      {"without line ends", {"X-A: 1", " 2"}, {{"X-A", "1 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Header> headers;
    for (const auto& line : c.lines) {
      AppendHeaderLine(headers, line);
    }
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& header : headers) {
      got.emplace_back(header.name, header.value);
    }
    EXPECT_EQ(got, c.fields);
  }
}

// The lookup the transfers make for Location, Content-Length, Expect and
// Content-Type: any letter case, the first of repeated fields.
TEST(FindHeader, MatchesTheNameInAnyCaseAndGivesTheFirst) {
  const std::vector<Header> headers = {
      {"Set-Cookie", "a"}, {"content-length", "12"}, {"SET-COOKIE", "b"}};
  const Header* length = FindHeader(headers, "Content-Length");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->value, "12");
  const Header* cookie = FindHeader(headers, "set-cookie");
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(cookie->value, "a");
  EXPECT_EQ(FindHeader(headers, "Content-Len"), nullptr);
  EXPECT_EQ(FindHeader({}, "Location"), nullptr);
}

}  // namespace
}  // namespace quillbox::http
