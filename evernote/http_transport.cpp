/*
 * Turns one Thrift call into one HTTP POST. Writes gather in pending_ until flush() hands them to
 * the transfer and puts the whole answer in reply_, which read() or the borrow() and consume()
 * pair then work through. They share replyPos_, which never passes the end of reply_, so the
 * subtractions giving the bytes left cannot wrap. A flush() that throws leaves no reply to read.
 */
#include "evernote/http_transport.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>

#include <thrift/transport/TTransportException.h>

#include "platform/build_defaults.h"

namespace quillbox::evernote {

namespace {

using apache::thrift::transport::TTransportException;

[[noreturn]] void ThrowBadStatus(long status) {
  throw TTransportException(TTransportException::UNKNOWN, "Bad Status: " + std::to_string(status));
}

[[noreturn]] void ThrowReplyEnded() {
  throw TTransportException(TTransportException::END_OF_FILE,
                            "the reply ended before the message did");
}

// The nearest Thrift type of a transfer's failure kind.
TTransportException::TTransportExceptionType ThriftTypeOf(http::TransferFailure failure) {
  // TLS, body file and other failures all end as UNKNOWN, so only Failure() tells them apart.
  switch (failure) {
    case http::TransferFailure::kConnect:
      return TTransportException::NOT_OPEN;
    case http::TransferFailure::kTimeout:
      return TTransportException::TIMED_OUT;
    case http::TransferFailure::kReply:
      return TTransportException::END_OF_FILE;
    case http::TransferFailure::kRequest:
      return TTransportException::BAD_ARGS;
    case http::TransferFailure::kTls:
    case http::TransferFailure::kBodyFile:
    case http::TransferFailure::kOther:
      break;
  }
  return TTransportException::UNKNOWN;
}

}  // namespace

// The one place where an HTTP exchange that did not give a response becomes
// a Thrift transport exception.
TransferException::TransferException(const http::TransferError& error)
    : TTransportException(ThriftTypeOf(error.Failure()), error.what()), failure_(error.Failure()) {}

ThriftHttpTransport::ThriftHttpTransport(http::Transfer& transfer, std::string url,
                                         std::shared_ptr<apache::thrift::TConfiguration> config)
    : TVirtualTransport(config), transfer_(transfer), url_(std::move(url)) {}

std::string ThriftHttpTransport::UserAgent() {
  return std::string("Quillbox/") + platform::kVersion;
}

// Drops unsent bytes as well as the unread reply; the transport can be written to again
// afterwards.
void ThriftHttpTransport::close() {
  pending_.segments.clear();
  reply_.clear();
  replyPos_ = 0;
}

void ThriftHttpTransport::write(const uint8_t* buf, uint32_t len) {
  if (len == 0) {
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(buf), len);
  // Bytes join the last segment unless that is a file range. Writing 10 bytes, a range and then 4
  // bytes gives three segments, in that order.
  if (pending_.segments.empty() || !std::holds_alternative<std::string>(pending_.segments.back())) {
    pending_.segments.emplace_back(std::string());
  }
  std::get<std::string>(pending_.segments.back()).append(bytes);
}

void ThriftHttpTransport::writeFileRange(const http::FileRange& range) {
  if (range.length == 0) {
    return;
  }
  pending_.segments.emplace_back(range);
}

void ThriftHttpTransport::flush() {
  // Whatever was left of the previous reply is not read any more.
  reply_.clear();
  replyPos_ = 0;
  // Restores the full message allowance first, because Thrift lets a later reset with a size lower
  // the known size but not raise it. Without this, a reply longer than the previous one would be
  // refused.
  resetConsumedMessageSize();
  if (pending_.Empty()) {
    pending_.segments.clear();
    return;
  }

  http::Request request;
  request.method = "POST";
  request.url = url_;
  request.headers = {{"Content-Type", "application/x-thrift"}, {"Accept", "application/x-thrift"}};
  request.userAgent = UserAgent();
  // Longer replies are refused while they arrive, not once they are held.
  request.maxBodyBytes = static_cast<uint64_t>(std::max(0, getMaxMessageSize()));
  // The body leaves pending_ before the exchange, so after a failure the next call does not start
  // with this one's bytes.
  request.body = std::move(pending_);
  pending_ = http::Body();

  http::Response response;
  try {
    response = transfer_.Perform(request);
  } catch (const http::TransferError& error) {
    throw TransferException(error);
  }
  if (response.status != 200) {
    ThrowBadStatus(response.status);
  }
  // Checks the limit here too, whatever the transfer did with maxBodyBytes; a reply of exactly the
  // maximum size passes.
  if (response.body.size() > static_cast<std::size_t>(getMaxMessageSize())) {
    throw TTransportException(TTransportException::CORRUPTED_DATA,
                              "the reply is larger than the largest message accepted");
  }
  reply_ = std::move(response.body);
  // From here the library's own size checks (list and set counts against
  // the bytes left) see what the reply really holds.
  resetConsumedMessageSize(static_cast<long>(reply_.size()));
}

uint32_t ThriftHttpTransport::read(uint8_t* buf, uint32_t len) {
  if (len == 0) {
    return 0;
  }
  const std::size_t left = reply_.size() - replyPos_;
  if (left == 0) {
    ThrowReplyEnded();
  }
  // May give fewer bytes than asked: with 3 left and len 8 it copies 3, and the next read throws.
  const uint32_t n = left < len ? static_cast<uint32_t>(left) : len;
  std::memcpy(buf, reply_.data() + replyPos_, n);
  replyPos_ += n;
  countConsumedMessageBytes(n);
  return n;
}

// Lends a pointer into reply_ without moving replyPos_; consume() does that. Asked for 4 bytes
// with 20 left, it sets len to 20. The pointer holds only until the next flush() or close().
const uint8_t* ThriftHttpTransport::borrow(uint8_t* /*buf*/, uint32_t* len) {
  const std::size_t left = reply_.size() - replyPos_;
  // The whole reply is here: more than is left can never arrive.
  if (*len > left) {
    ThrowReplyEnded();
  }
  *len = static_cast<uint32_t>(left < UINT32_MAX ? left : UINT32_MAX);
  return reinterpret_cast<const uint8_t*>(reply_.data() + replyPos_);
}

void ThriftHttpTransport::consume(uint32_t len) {
  if (len > reply_.size() - replyPos_) {
    ThrowReplyEnded();
  }
  replyPos_ += len;
  countConsumedMessageBytes(len);
}

}  // namespace quillbox::evernote
