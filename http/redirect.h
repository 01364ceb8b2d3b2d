// Following a redirect by hand, for transfers whose stack does not (the
// WinHTTP transfer switches WinHTTP's own redirects off so that the rules
// are those of the curl transfer): where the Location leads and which
// method and body the next request carries. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox::http {

// The statuses a followed redirect acts on: 301, 302, 303, 307 and 308.
bool IsFollowedRedirect(long status);

// The address `location` names, resolved against `base` (an address
// ParseUrl accepts) as RFC 3986 resolves a reference, dot segments
// removed, without a fragment. Nothing when the location is empty or only
// spaces, or names a scheme other than http or https.
std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location);

// The method of the request that follows a redirect with `status`: GET
// after 303 (but HEAD stays HEAD), and after 301 or 302 for a POST;
// otherwise the method is kept (307 and 308 always keep it, with the body).
std::string MethodAfterRedirect(long status, const std::string& method);

// Whether two addresses have the same scheme, host and port, so headers
// that carry credentials may go on to the second.
bool SameOrigin(std::string_view first, std::string_view second);

}  // namespace quillbox::http
