// The Thrift transport that carries Evernote API calls over the plug-in's
// HTTP client.
//
// Bytes the protocol writes are collected as the body of the next request;
// flush() sends them as one POST to the endpoint URL through the HTTP
// transfer (so every call gets the same TLS, CA, proxy and time-out rules as
// any other request), and the reply body is then served to the protocol's
// reads. A request body is a sequence of segments: the protocol's bytes, and
// file ranges a writer may place between them, which the transfer reads
// while it sends.
//
// Failures of the exchange become Thrift transport exceptions here, in one
// place: a transfer that gives no response (a TransferException, which keeps
// the transfer's failure kind), a status other than 200, a reply larger than
// the configured maximum message size, and reading past the end of the
// reply (END_OF_FILE). Because the whole reply is in memory, a read
// or borrow asking for more bytes than remain fails at once, before the
// protocol allocates room for them.
//
// The transfer must outlive the transport. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include "http/transfer.h"

namespace quillbox::evernote {

// A transfer that gave no response, as the Thrift transport exception the
// calls raise. It keeps the transfer's failure kind, so a caller can tell an
// untrusted certificate from a stall without reading the message; the
// Thrift type is the nearest one (NOT_OPEN for kConnect, TIMED_OUT for
// kTimeout, END_OF_FILE for kReply, BAD_ARGS for kRequest, UNKNOWN for the
// rest) for code that knows only Thrift. The message is the transfer's.
class TransferException : public apache::thrift::transport::TTransportException {
 public:
  explicit TransferException(const http::TransferError& error);

  http::TransferFailure Failure() const { return failure_; }

 private:
  http::TransferFailure failure_;
};

class ThriftHttpTransport
    : public apache::thrift::transport::TVirtualTransport<ThriftHttpTransport> {
 public:
  // `config` bounds the replies (its maximum message size); null takes the
  // library's defaults.
  ThriftHttpTransport(http::Transfer& transfer, std::string url,
                      std::shared_ptr<apache::thrift::TConfiguration> config = nullptr);

  // There is no connection of its own to open or close: the transfer makes
  // one per request (or reuses one) when the request is sent.
  bool isOpen() const override { return true; }
  void open() override {}
  void close() override;

  void write(const uint8_t* buf, uint32_t len);
  // Places a run of a file's bytes in the pending request after the bytes
  // written so far; the file is read when the request is sent.
  void writeFileRange(const http::FileRange& range);
  // Sends the pending request and takes in the reply. Nothing is sent when
  // nothing was written.
  void flush() override;

  uint32_t read(uint8_t* buf, uint32_t len);
  const uint8_t* borrow(uint8_t* buf, uint32_t* len);
  void consume(uint32_t len);

  const std::string& Url() const { return url_; }
  // The User-Agent every request carries: the plug-in's name and version.
  static std::string UserAgent();

 private:
  http::Transfer& transfer_;
  std::string url_;
  http::Body pending_;
  std::string reply_;
  std::size_t replyPos_ = 0;
};

}  // namespace quillbox::evernote
