/*
 * Refuses a request whose text could not go into an HTTP head unchanged. CheckRequestCanBeSent
 * tests the URL, the method, each header and the user agent in that order, and the first failure
 * is thrown, so later ones go unreported.
 */
#include "http/request_check.h"

#include <string>

#include "http/url.h"

namespace quillbox::http {
namespace {

// An HTTP method or field name is a token (RFC 9110); anything else would
// break the request line or the header.
bool IsToken(std::string_view text) {
  // Without this test an empty text would pass, as the loop would find nothing wrong.
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool HasLineBreak(std::string_view text) {
  // The NUL needs its own search, because a "\0" inside the C string literal would end the set of
  // characters there.
  return text.find_first_of("\r\n") != std::string_view::npos ||
         text.find('\0') != std::string_view::npos;
}

}  // namespace

void CheckRequestCanBeSent(const Request& request) {
  const std::string where = UrlForMessage(request.url);
  if (!ParseUrl(request.url)) {
    throw TransferError("Not an http or https address that can be sent: " + where,
                        TransferFailure::kRequest);
  }
  if (!IsToken(request.method)) {
    throw TransferError("Cannot send the method of the request to " + where,
                        TransferFailure::kRequest);
  }
  for (const auto& header : request.headers) {
    if (!IsToken(header.name) || HasLineBreak(header.value)) {
      // The message names the field but leaves out its value, which may carry credentials.
      throw TransferError("Cannot send the header field " + header.name + " to " + where,
                          TransferFailure::kRequest);
    }
  }
  if (HasLineBreak(request.userAgent)) {
    throw TransferError("Cannot send the user agent to " + where, TransferFailure::kRequest);
  }
}

}  // namespace quillbox::http
