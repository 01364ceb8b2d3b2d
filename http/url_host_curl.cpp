// The URL host check on libcurl's URL parser.
#include <curl/curl.h>

#include <memory>

#include "http/url_host.h"

namespace quillbox::http {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

std::optional<std::string> SystemUrlHost(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) {
    return std::nullopt;
  }
  // c_str() stops at the first NUL byte; ParseUrl refuses such a URL before it calls here, so
  // libcurl sees the whole text.
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
    return std::nullopt;
  }
  // Taken over before the copy below, so the text libcurl allocated is freed even if building the
  // std::string throws.
  std::unique_ptr<char, CurlStringDeleter> owned(host);
  return std::string(host);
}

}  // namespace quillbox::http
