// The URL host check on Windows. The WinHTTP transfer connects to the host
// text itself (WinHttpConnect with the host ParseUrl gives), so the check
// here is that the URL holds nothing a request line cannot carry and that
// the host is a name or an address literal as written, with nothing a
// parser would decode or cut (percent escapes, a zone id, a backslash):
// the same URLs libcurl's parser refuses on Linux.
#include <string_view>

#include "http/url_host.h"

namespace quillbox::http {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A host name or IPv4 address: any byte but those that end, escape or
// delimit something in a URL. Bytes above 0x7F (a name in UTF-8) pass, as
// they do on Linux.
bool IsNameHost(std::string_view host) {
  constexpr std::string_view kRefused = "/:#?!@{}[]\\$'\"^`*<>=;,+&()%|";
  for (const char c : host) {
    if (kRefused.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return !host.empty();
}

// "[" IPv6 address "]": hexadecimal digits, colons and the dots of an
// embedded IPv4 address; no zone id.
bool IsIpv6Literal(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') {
    return false;
  }
  int colons = 0;
  for (const char c : host.substr(1, host.size() - 2)) {
    if (c == ':') {
      ++colons;
    } else if (!IsHexDigit(c) && c != '.') {
      return false;
    }
  }
  return colons >= 2;
}

}  // namespace

std::optional<std::string> SystemUrlHost(const std::string& url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) {
      return std::nullopt;  // spaces and control characters
    }
  }
  const size_t separator = url.find("://");
  if (separator == std::string::npos) {
    return std::nullopt;
  }
  const std::string_view rest = std::string_view(url).substr(separator + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (!authority.empty() && authority.front() == '[') {
    host = authority.substr(0, authority.find(']') + 1);
    return IsIpv6Literal(host) ? std::optional<std::string>(host) : std::nullopt;
  }
  host = authority.substr(0, authority.find(':'));
  return IsNameHost(host) ? std::optional<std::string>(host) : std::nullopt;
}

}  // namespace quillbox::http
