#include "http/http_client.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "http/url.h"

namespace quillbox::http {
namespace {

constexpr char kUserAgent[] = "Marlowe";

}  // namespace

bool HttpClient::SplitUrl(WideView url, WideString& host, uint16_t& port, WideString& path) {
  const std::optional<UrlParts> parts = ParseUrl(ToUtf8(url));
  if (!parts) {
    return false;
  }
  WideString splitHost = FromUtf8(parts->host);
  WideString splitPath = FromUtf8(parts->path);
  host = std::move(splitHost);
  path = std::move(splitPath);
  port = parts->port;
  return true;
}

int32_t HttpClient::SendRequest(WideView verb, WideView url, std::string_view body,
                                const void* extraData, uint32_t extraLength) {
  response_.reset();
  Request request;
  request.method = ToUtf8(verb);
  request.url = ToUtf8(url);
  // A URL that does not split is never handed on, so nothing connects.
  if (!ParseUrl(request.url)) {
    return 0;
  }
  request.userAgent = kUserAgent;
  request.followRedirects = false;
  request.maxBodyBytes = maxBodyBytes_;
  // The extra data follows the body within the one length announced, so
  // the server receives every byte the caller gave.
  if (!body.empty()) {
    request.body.segments.emplace_back(std::string(body));
  }
  if (extraData != nullptr && extraLength > 0) {
    request.body.segments.emplace_back(
        std::string(static_cast<const char*>(extraData), extraLength));
  }
  try {
    Response response = transfer_.Perform(request);
    if (response.status <= 0 || response.status > INT32_MAX) {
      return 0;
    }
    response_ = std::move(response);
    return static_cast<int32_t>(response_->status);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
}

bool HttpClient::ReadResponse(WideString& body) const {
  if (!response_) {
    return false;
  }
  body = WidenBytes(response_->body);
  return true;
}

}  // namespace quillbox::http
