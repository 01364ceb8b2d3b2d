// The host of a URL as the platform's own URL parser reads it (libcurl's on
// Linux, WinHTTP's on Windows), for ParseUrl's check that the host it
// gives is the one a request goes to. One implementation file per platform.
#pragma once

#include <optional>
#include <string>

namespace quillbox::http {

// The host the platform's parser finds in `url`, as it would use it (an
// IPv6 literal in brackets); nothing when the parser refuses the URL.
std::optional<std::string> SystemUrlHost(const std::string& url);

}  // namespace quillbox::http
