// Feeds arbitrary texts to the URL splitter every request goes through:
// ParseUrl, IsServiceAddress and UrlForMessage on the bytes, and
// HttpClient::SplitUrl on the bytes taken as UTF-16 units (so unpaired
// surrogates and NULs occur). Besides not crashing, an accepted URL must be
// made of its parts, and the text for messages must never keep a query, a
// fragment or user information.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/http_client.h"
#include "http/url.h"
#include "util/ascii.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void CheckNarrow(std::string_view url) {
  const std::optional<quillbox::http::UrlParts> parts = quillbox::http::ParseUrl(url);
  if (parts) {
    Check(parts->scheme == "http" || parts->scheme == "https");
    Check(parts->port != 0);
    Check(!parts->host.empty());
    // scheme "://" host [":" port] path, with the scheme in any letter case.
    const size_t separator = url.find("://");
    Check(separator != std::string_view::npos);
    Check(quillbox::util::EqualsIgnoreAsciiCase(url.substr(0, separator), parts->scheme));
    const std::string_view rest = url.substr(separator + 3);
    Check(rest.substr(0, parts->host.size()) == parts->host);
    Check(rest.size() >= parts->path.size());
    Check(rest.substr(rest.size() - parts->path.size()) == parts->path);
    Check(parts->host.find_first_of("/?#@") == std::string::npos);
    Check(quillbox::http::IsServiceAddress(url) == parts->path.empty());
  } else {
    Check(!quillbox::http::IsServiceAddress(url));
  }
  const std::string shown = quillbox::http::UrlForMessage(url);
  Check(shown.find_first_of("?#") == std::string::npos);
  Check(shown.size() <= url.size());
  if (url.find('@') == std::string_view::npos) {
    Check(url.substr(0, shown.size()) == shown);
  }
  // No user information is left before the path of an address written
  // with "://". (With fewer slashes, "h:/u@/p@q" gives "h://p@q": the user
  // "u" is gone, and the "p@q" that follows is the address's path, kept as
  // every path is.)
  const std::string_view kept = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  if (const size_t start = kept.find("://"); start != std::string_view::npos) {
    Check(shown.compare(0, start + 3, kept.substr(0, start + 3)) == 0);
    const size_t end = std::min(shown.find('/', start + 3), shown.size());
    Check(shown.substr(start + 3, end - start - 3).find('@') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckNarrow(bytes);

  quillbox::WideString units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  quillbox::WideString host = u"untouched";
  quillbox::WideString path = u"untouched";
  uint16_t port = 7;
  if (quillbox::http::HttpClient::SplitUrl(units, host, port, path)) {
    Check(port != 0);
    Check(!host.empty());
    Check(quillbox::http::ParseUrl(quillbox::ToUtf8(units)).has_value());
  } else {
    Check(host == u"untouched" && path == u"untouched" && port == 7);
  }
  return 0;
}
