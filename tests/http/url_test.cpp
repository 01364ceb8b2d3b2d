// Splitting URLs: the parts a caller gets, and what is refused.
#include "http/url.h"

#include <gtest/gtest.h>

#include "http/http_client.h"

namespace quillbox::http {
namespace {

struct SplitCase {
  const char* url;
  const char* scheme;
  const char* host;
  uint16_t port;
  const char* path;
};

// Port and TLS come from the scheme unless a port is written; the path is
// the text as written from the end of host and port to the end of the URL.
const SplitCase kWellFormed[] = {
    {"https://www.evernote.com/oauth?oauth_token=t&oauth_verifier=v", "https", "www.evernote.com",
     443, "/oauth?oauth_token=t&oauth_verifier=v"},
    {"http://sandbox.example:8080/edam/user", "http", "sandbox.example", 8080, "/edam/user"},
    {"http://sandbox.example:443/edam/user", "http", "sandbox.example", 443, "/edam/user"},
    {"https://sandbox.example:8443/shard/s1/notestore", "https", "sandbox.example", 8443,
     "/shard/s1/notestore"},
    {"http://sandbox.example", "http", "sandbox.example", 80, ""},
    {"https://sandbox.example", "https", "sandbox.example", 443, ""},
    {"https://sandbox.example/", "https", "sandbox.example", 443, "/"},
    {"https://sandbox.example:443", "https", "sandbox.example", 443, ""},
    {"https://sandbox.example?a=1", "https", "sandbox.example", 443, "?a=1"},
    {"https://sandbox.example/p?q=1#part", "https", "sandbox.example", 443, "/p?q=1#part"},
    {"https://sandbox.example/a/../b/./c", "https", "sandbox.example", 443, "/a/../b/./c"},
    {"https://sandbox.example/a%20b?x=%2F", "https", "sandbox.example", 443, "/a%20b?x=%2F"},
    {"HTTPS://Sandbox.Example.COM/Path", "https", "Sandbox.Example.COM", 443, "/Path"},
    {"http://127.0.0.1:65535/", "http", "127.0.0.1", 65535, "/"},
    {"http://sandbox.example:1/", "http", "sandbox.example", 1, "/"},
    {"http://[::1]:8080/x", "http", "[::1]", 8080, "/x"},
    {"https://[::1]", "https", "[::1]", 443, ""},
};

TEST(ParseUrl, GivesSchemeHostPortAndPathAsWritten) {
  for (const auto& c : kWellFormed) {
    SCOPED_TRACE(c.url);
    const std::optional<UrlParts> parts = ParseUrl(c.url);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->path, c.path);
  }
}

// curl's parser takes several of these (other schemes, "https:/host",
// port 0, an empty port, user information); the splitter must not.
const char* const kRefused[] = {
    "",
    "not a url",
    "sandbox.example/path",
    "http://",
    "https://",
    "https:/sandbox.example/path",
    "https:sandbox.example/path",
    "//sandbox.example/path",
    "ftp://sandbox.example/",
    "file:///etc/passwd",
    "httpx://sandbox.example/",
    "https://user:password@sandbox.example/",
    "https://user@sandbox.example/",
    "https://@sandbox.example/",
    "https://sandbox.example:0/",
    "https://sandbox.example:00/",
    "https://sandbox.example:/path",
    "https://sandbox.example:",
    "https://sandbox.example:65536/",
    "https://sandbox.example:99999999999999999999/",
    "https://sandbox.example:-1/",
    "https://sandbox.example:+80/",
    "https://sandbox.example:80:90/",
    "https://sandbox.example:8o/",
    "https:///path",
    "https://:443/path",
    "https://sand box.example/",
    "https://sandbox.example/a b",
    " https://sandbox.example/",
    "https://sandbox.example\\path",
    "https://sandbox%2Eexample/",
    "https://[::1/",
    "https://[::1]x/",
};

TEST(ParseUrl, RefusesWhatCannotBeSent) {
  for (const char* url : kRefused) {
    EXPECT_FALSE(ParseUrl(url).has_value()) << url;
  }
  using namespace std::string_literals;
  EXPECT_FALSE(ParseUrl("https://sandbox.example/\0tail"s).has_value());
  EXPECT_FALSE(ParseUrl("https://sandbox.example/a\r\nHost: other"s).has_value());
}

TEST(HttpClientSplitUrl, GivesWideParts) {
  WideString host;
  uint16_t port = 0;
  WideString path;
  ASSERT_TRUE(HttpClient::SplitUrl(u"https://www.evernote.com/oauth?oauth_callback=x%3Fy", host,
                                   port, path));
  EXPECT_EQ(host, u"www.evernote.com");
  EXPECT_EQ(port, 443);
  EXPECT_EQ(path, u"/oauth?oauth_callback=x%3Fy");

  // Text outside ASCII goes to the parser as UTF-8 and comes back whole.
  ASSERT_TRUE(
      HttpClient::SplitUrl(u"http://b\u00fccher.example:8080/\u00e4?q=\u20ac", host, port, path));
  EXPECT_EQ(host, u"b\u00fccher.example");
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(path, u"/\u00e4?q=\u20ac");
}

TEST(HttpClientSplitUrl, LeavesOutValuesUntouchedWhenRefused) {
  for (const char16_t* url : {u"", u"ftp://sandbox.example/", u"https://u:p@sandbox.example/",
                              u"https://sandbox.example:0/", u"https:/sandbox.example/"}) {
    WideString host = u"host before";
    uint16_t port = 4711;
    WideString path = u"path before";
    EXPECT_FALSE(HttpClient::SplitUrl(url, host, port, path));
    EXPECT_EQ(host, u"host before");
    EXPECT_EQ(port, 4711);
    EXPECT_EQ(path, u"path before");
  }
}

TEST(UrlForMessage, DropsQueryFragmentAndUserInformation) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://sandbox.example/oauth?oauth_token=SECRET", "https://sandbox.example/oauth"},
      {"https://sandbox.example/p#oauth_verifier=SECRET", "https://sandbox.example/p"},
      {"https://user:SECRET@sandbox.example:8443/p?x", "https://sandbox.example:8443/p"},
      {"https://sandbox.example/p@q?x=SECRET", "https://sandbox.example/p@q"},
      {"https:/user:SECRET@sandbox.example/", "https:/sandbox.example/"},
      {"not a url?SECRET", "not a url"},
      {"https://sandbox.example", "https://sandbox.example"},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(UrlForMessage(url), expected);
  }
}

}  // namespace
}  // namespace quillbox::http
