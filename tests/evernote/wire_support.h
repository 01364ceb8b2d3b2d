// Test helpers for the Evernote client: bytes written as hex, and an HTTP
// transfer that records requests and answers with prepared replies.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/transfer.h"

namespace quillbox::test {

// Bytes from hex digits; spaces, line breaks and '|' only separate, and text
// in single quotes stands for its ASCII bytes: Hex("0b 0001 00000002 'g1'").
std::string Hex(std::string_view text);
// The bytes as lower-case hex pairs separated by spaces, for messages.
std::string ToHex(std::string_view bytes);

// A reply message header: the strict version word with `messageType`, the
// method name and the sequence id.
std::string MessageHeader(std::string_view method, int messageType, int seqid = 0);

class FakeTransfer : public http::Transfer {
 public:
  // Queues the next answer: a response, or a failure to throw.
  void Reply(long status, std::string body);
  void Fail(http::TransferError error);

  http::Response Perform(const http::Request& request) override;

  const std::vector<http::Request>& Requests() const { return requests_; }
  // The request body's bytes (all memory segments; a file range shows as
  // "<file path offset length>").
  static std::string BodyBytes(const http::Request& request);

 private:
  std::vector<http::Request> requests_;
  std::deque<std::variant<http::Response, http::TransferError>> answers_;
};

}  // namespace quillbox::test
