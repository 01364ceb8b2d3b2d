// HttpClient: the plug-in's small HTTP client for one request, and its URL
// splitter.
//
// A client sends one request through the Transfer it is given (the caller
// owns the transfer, made once from the configuration, so TLS, proxy and
// time-outs are those of every other request) and keeps the answer until
// it is destroyed. The calls give results, never errors: SendRequest gives
// 0 and the others false when anything fails, and only an allocation
// failure leaves as an exception. Used on one thread; not copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/transfer.h"
#include "platform/text.h"

namespace quillbox::http {

class HttpClient {
 public:
  explicit HttpClient(Transfer& transfer) : transfer_(transfer) {}
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Splits an http or https URL into the host as written, the port (as
  // written, else 80 or 443) and everything after host and port (empty when
  // nothing follows them). False for anything else (another scheme, user
  // information, a port of 0 or over 65535, an empty port, a missing "//"),
  // leaving the out values untouched. Needs no request.
  static bool SplitUrl(WideView url, WideString& host, uint16_t& port, WideString& path);

  // Sends the request with the user agent "Marlowe", without following a
  // redirect, and gives the answer's status code (a redirect's own), or 0
  // when the URL does not split or the exchange fails. The body's bytes and
  // then `extraLength` bytes of `extraData` form the request body; with
  // both empty no body is sent.
  int32_t SendRequest(WideView verb, WideView url, std::string_view body, const void* extraData,
                      uint32_t extraLength);

  // The whole body of the answer to SendRequest, one UTF-16 unit per byte
  // (bytes above 0x7F keep their value). False, with `body` untouched, when
  // there is no answer.
  bool ReadResponse(WideString& body) const;

  // Caps the answer body of the next SendRequest: a longer answer fails the
  // exchange (status 0) as soon as it passes `maxBytes`. 0: no cap.
  void LimitAnswerBody(uint64_t maxBytes) { maxBodyBytes_ = maxBytes; }

 private:
  Transfer& transfer_;
  uint64_t maxBodyBytes_ = 0;
  std::optional<Response> response_;
};

}  // namespace quillbox::http
