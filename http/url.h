// Taking an http or https URL apart into scheme, host, port and path.
//
// The splitter accepts only what the plug-in can send: an http or https
// URL written with "://", a host, an optional port from 1 to 65535, and no
// user name or password. libcurl's URL parser checks the rest (host
// characters, spaces, control characters), so a URL accepted here is one the
// transfer sends to the same host and port. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::http {

struct UrlParts {
  std::string scheme;  // "http" or "https", lower case whatever the URL wrote
  std::string host;    // exactly as written (an IPv6 literal keeps its brackets)
  uint16_t port = 0;   // as written, else 80 for http and 443 for https
  std::string path;    // everything after host and port to the end, query and
                       // fragment included; empty when the URL has none
};

// The parts of a well-formed http or https URL, or nothing.
std::optional<UrlParts> ParseUrl(std::string_view url);

// Whether the text is a service address that paths are appended to: a URL
// ParseUrl accepts with nothing after the host and port (no path, query or
// fragment).
bool IsServiceAddress(std::string_view url);

// The URL cut before its query or fragment and without any user information,
// for messages: queries carry OAuth tokens and verifiers. Works on any text,
// well formed or not.
std::string UrlForMessage(std::string_view url);

}  // namespace quillbox::http
