// Following redirects by hand: where a Location leads, the method after
// each status, and when credentials may go along.
#include "http/redirect.h"

#include <gtest/gtest.h>

namespace quillbox::http {
namespace {

TEST(ResolveLocation, ResolvesReferencesAgainstTheBase) {
  // The base and most references are those of RFC 3986 section 5.4.
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> kCases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"//g:8080/x/../y?z", "http://g:8080/y?z"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {";x", "http://a/b/c/;x"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"g/../h?x=../y", "http://a/b/c/h?x=../y"},
      {"  /spaced \t", "http://a/spaced"},
      {"https://other.example:8443/p/./q?r#f", "https://other.example:8443/p/q?r"},
      {"HTTP://other.example", "HTTP://other.example"},
  };
  for (const auto& [location, expected] : kCases) {
    EXPECT_EQ(ResolveLocation(base, location).value_or("(none)"), expected) << location;
  }
  // A base without a path resolves relative references from "/".
  EXPECT_EQ(ResolveLocation("https://h.example:81", "x?y").value_or("(none)"),
            "https://h.example:81/x?y");
  EXPECT_EQ(ResolveLocation("https://h.example?q", "?r").value_or("(none)"), "https://h.example?r");
}

TEST(ResolveLocation, RefusesOtherSchemesAndEmptyLocations) {
  for (const char* location : {"", "   ", "ftp://a/b", "javascript:alert(1)", "file:///etc/passwd",
                               "mailto:x@example.com"}) {
    EXPECT_FALSE(ResolveLocation("https://a/b", location).has_value()) << location;
  }
}

TEST(MethodAfterRedirect, FollowsTheStatusRules) {
  const struct {
    long status;
    const char* method;
    const char* next;
  } kCases[] = {
      {301, "POST", "GET"}, {302, "POST", "GET"},  {303, "POST", "GET"},
      {303, "PUT", "GET"},  {303, "HEAD", "HEAD"}, {301, "PUT", "PUT"},
      {302, "GET", "GET"},  {307, "POST", "POST"}, {308, "PUT", "PUT"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MethodAfterRedirect(c.status, c.method), c.next) << c.status << " " << c.method;
  }
  for (const long status : {301L, 302L, 303L, 307L, 308L}) {
    EXPECT_TRUE(IsFollowedRedirect(status)) << status;
  }
  for (const long status : {200L, 300L, 304L, 305L, 306L, 309L}) {
    EXPECT_FALSE(IsFollowedRedirect(status)) << status;
  }
}

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  EXPECT_TRUE(SameOrigin("https://a.example/x", "https://A.Example:443/y?z"));
  EXPECT_FALSE(SameOrigin("https://a.example/x", "http://a.example/x"));
  EXPECT_FALSE(SameOrigin("https://a.example/x", "https://a.example:8443/x"));
  EXPECT_FALSE(SameOrigin("https://a.example/x", "https://b.example/x"));
  EXPECT_FALSE(SameOrigin("https://a.example/x", "not a url"));
}

}  // namespace
}  // namespace quillbox::http
