/*
 * Turns a redirect answer into the next request's address and method, by text work alone and with
 * no shared state. ResolveLocation picks a branch by the form of the Location: with a scheme,
 * starting with "//", query or fragment alone, starting with "/", or relative. Split takes full
 * addresses apart, RemoveDotSegments tidies the chosen path, and the query is joined on
 * afterwards, so dots inside it stay as they are.
 */
#include "http/redirect.h"

#include <vector>

#include "http/url.h"
#include "util/ascii.h"

namespace quillbox::http {
namespace {

// The reference's scheme when it starts with one ("name:"), else empty.
std::string_view SchemeOf(std::string_view reference) {
  const size_t colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return {};
  }
  for (size_t i = 0; i < colon; ++i) {
    const char c = reference[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) {
      return {};
    }
  }
  return reference.substr(0, colon);
}

// RFC 3986 section 5.2.4: "." and ".." segments taken out of a path.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  const bool absolute = !path.empty() && path.front() == '/';
  bool endsInFolder = false;
  size_t start = absolute ? 1 : 0;
  // The bound includes path.size() so that a trailing slash yields one last empty segment: "/a/"
  // keeps "a" and "" and is joined back as "/a/".
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == ".") {
      endsInFolder = last;
    } else if (segment == "..") {
      // A ".." with nothing left to remove is dropped, so an absolute path cannot climb above its
      // root.
      if (!kept.empty()) {
        kept.pop_back();
      }
      endsInFolder = last;
    } else {
      kept.push_back(segment);
      endsInFolder = false;
    }
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      result += '/';
    }
    result += kept[i];
  }
  // A final "." or ".." names a folder: "/a/b/.." keeps only "a" and becomes "/a/".
  if (endsInFolder && !result.empty() && result.back() != '/') {
    result += '/';
  }
  return result;
}

// An address split into "scheme://authority", path and "?query" (the
// query with its mark; empty when there is none), without the fragment.
struct Pieces {
  std::string origin;
  std::string path;
  std::string query;
};

Pieces Split(std::string_view url) {
  url = url.substr(0, std::min(url.find('#'), url.size()));
  Pieces pieces;
  const size_t separator = url.find("://");
  const size_t authorityStart = separator == std::string_view::npos ? 0 : separator + 3;
  const size_t pathStart = std::min(url.find_first_of("/?", authorityStart), url.size());
  pieces.origin = std::string(url.substr(0, pathStart));
  const size_t queryStart = std::min(url.find('?', pathStart), url.size());
  pieces.path = std::string(url.substr(pathStart, queryStart - pathStart));
  pieces.query = std::string(url.substr(queryStart));
  return pieces;
}

}  // namespace

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location) {
  location = util::TrimAsciiSpace(location);
  if (location.empty()) {
    return std::nullopt;
  }
  // Cut only after the empty test: "#top" becomes empty here and resolves to the base address
  // below, whereas an empty Location gives nothing.
  location = location.substr(0, std::min(location.find('#'), location.size()));
  const std::string_view scheme = SchemeOf(location);
  if (!scheme.empty()) {
    if (!util::EqualsIgnoreAsciiCase(scheme, "http") &&
        !util::EqualsIgnoreAsciiCase(scheme, "https")) {
      return std::nullopt;
    }
    const Pieces target = Split(location);
    return target.origin + RemoveDotSegments(target.path) + target.query;
  }
  const Pieces from = Split(base);
  if (location.starts_with("//")) {
    const std::string_view baseScheme = base.substr(0, base.find(':'));
    const Pieces target = Split(std::string(baseScheme) + ":" + std::string(location));
    return target.origin + RemoveDotSegments(target.path) + target.query;
  }
  const size_t queryStart = std::min(location.find('?'), location.size());
  const std::string_view path = location.substr(0, queryStart);
  const std::string_view query = location.substr(queryStart);
  if (path.empty()) {
    // A query alone replaces the base's query; a fragment alone names the
    // base itself.
    return from.origin + from.path + (query.empty() ? from.query : std::string(query));
  }
  if (path.front() == '/') {
    return from.origin + RemoveDotSegments(path) + std::string(query);
  }
  // A relative path replaces the last segment of the base's path.
  const std::string folder =
      from.path.empty() ? "/" : from.path.substr(0, from.path.rfind('/') + 1);
  return from.origin + RemoveDotSegments(folder + std::string(path)) + std::string(query);
}

std::string MethodAfterRedirect(long status, const std::string& method) {
  // A PUT turns into GET here, but keeps its method after 301 or 302.
  if (status == 303 && method != "HEAD") {
    return "GET";
  }
  if ((status == 301 || status == 302) && method == "POST") {
    return "GET";
  }
  return method;
}

bool SameOrigin(std::string_view first, std::string_view second) {
  // An address that does not parse matches nothing, not even itself, so the result is then false.
  const std::optional<UrlParts> a = ParseUrl(first);
  const std::optional<UrlParts> b = ParseUrl(second);
  return a && b && a->scheme == b->scheme && a->port == b->port &&
         util::EqualsIgnoreAsciiCase(a->host, b->host);
}

}  // namespace quillbox::http
