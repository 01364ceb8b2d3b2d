#include "http/url.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "http/url_host.h"
#include "util/ascii.h"

namespace quillbox::http {
namespace {

// A written port: digits only, 1 to 65535 (leading zeros allowed, as curl
// allows them).
std::optional<uint16_t> ParsePort(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<UrlParts> ParseUrl(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const size_t separator = url.find("://");
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  UrlParts parts;
  const std::string_view scheme = url.substr(0, separator);
  uint16_t defaultPort = 0;
  if (util::EqualsIgnoreAsciiCase(scheme, "http")) {
    parts.scheme = "http";
    defaultPort = 80;
  } else if (util::EqualsIgnoreAsciiCase(scheme, "https")) {
    parts.scheme = "https";
    defaultPort = 443;
  } else {
    return std::nullopt;
  }

  const std::string_view rest = url.substr(separator + 3);
  const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    return std::nullopt;
  }

  std::string_view host = authority;
  std::optional<std::string_view> portText;
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return std::nullopt;
      }
      portText = after.substr(1);
    }
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
  }
  if (host.empty()) {
    return std::nullopt;
  }
  parts.port = defaultPort;
  if (portText) {
    const std::optional<uint16_t> port = ParsePort(*portText);
    if (!port) {
      return std::nullopt;
    }
    parts.port = *port;
  }

  // The platform's own parser decodes and normalises some hosts (percent
  // escapes, a zone id); a URL whose host it reads differently from the
  // text is refused, so the host given here is the one a request goes to.
  const std::optional<std::string> systemHost = SystemUrlHost(std::string(url));
  if (!systemHost || *systemHost != host) {
    return std::nullopt;
  }
  parts.host = std::string(host);
  parts.path = std::string(rest.substr(authorityEnd));
  return parts;
}

bool IsServiceAddress(std::string_view url) {
  const std::optional<UrlParts> parts = ParseUrl(url);
  return parts && parts->path.empty();
}

std::string UrlForMessage(std::string_view url) {
  const std::string_view kept = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  // The authority starts after "scheme:" and its slashes, however many the
  // text has; user information is whatever ends in '@' before the path.
  size_t authorityStart = kept.find("://");
  if (authorityStart != std::string_view::npos) {
    authorityStart += 3;
  } else {
    authorityStart = kept.find(':');
    if (authorityStart == std::string_view::npos) {
      return std::string(kept);
    }
    authorityStart = std::min(kept.find_first_not_of('/', authorityStart + 1), kept.size());
  }
  const size_t authorityEnd = std::min(kept.find('/', authorityStart), kept.size());
  const size_t at = kept.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < authorityStart) {
    return std::string(kept);
  }
  return std::string(kept.substr(0, authorityStart)) + std::string(kept.substr(at + 1));
}

}  // namespace quillbox::http
