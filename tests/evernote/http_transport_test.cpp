// The Thrift transport over the HTTP transfer: what one flush sends, how
// the reply is served, and which failures become transport exceptions.
#include "evernote/http_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <thrift/transport/TTransportException.h>

#include "evernote/service_calls.h"
#include "evernote/wire_support.h"
#include "platform/build_defaults.h"

namespace quillbox::evernote {
namespace {

using apache::thrift::transport::TTransportException;
using quillbox::test::FakeTransfer;

constexpr const char* kUrl = "https://127.0.0.1:8443/shard/s1/notestore";

void Write(ThriftHttpTransport& transport, const std::string& bytes) {
  transport.write(reinterpret_cast<const uint8_t*>(bytes.data()),
                  static_cast<uint32_t>(bytes.size()));
}

// Gives exactly size bytes or throws, so a test never compares a short read by accident.
std::string ReadAll(ThriftHttpTransport& transport, uint32_t size) {
  std::string out(size, '\0');
  transport.readAll(reinterpret_cast<uint8_t*>(out.data()), size);
  return out;
}

// With no exception the test is already marked as failed, and UNKNOWN is only there to give the
// caller a value. Exceptions of other types pass through to the test framework.
TTransportException::TTransportExceptionType TypeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TTransportException& e) {
    return e.getType();
  }
  ADD_FAILURE() << "no transport exception";
  return TTransportException::UNKNOWN;
}

TEST(ThriftHttpTransport, OneFlushIsOnePostOfEverythingWrittenSinceTheLast) {
  FakeTransfer transfer;
  // The fake hands out its replies in the order they were queued, one for each request, so r1
  // answers the first flush and r2 the second.
  transfer.Reply(200, "r1");
  transfer.Reply(200, "r2");
  ThriftHttpTransport transport(transfer, kUrl);

  Write(transport, "ab");
  Write(transport, "cd");
  // Writing only collects bytes; the transfer is not touched until flush.
  EXPECT_TRUE(transfer.Requests().empty());
  transport.flush();
  Write(transport, "e");
  transport.flush();

  ASSERT_EQ(transfer.Requests().size(), 2u);
  const http::Request& first = transfer.Requests()[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.url, kUrl);
  ASSERT_EQ(first.headers.size(), 2u);
  EXPECT_EQ(first.headers[0].name, "Content-Type");
  EXPECT_EQ(first.headers[0].value, "application/x-thrift");
  EXPECT_EQ(first.headers[1].name, "Accept");
  EXPECT_EQ(first.headers[1].value, "application/x-thrift");
  EXPECT_EQ(first.userAgent, std::string("Quillbox/") + platform::kVersion);
  EXPECT_FALSE(first.followRedirects);
  // The two writes end up in one segment of memory, not in one segment each.
  ASSERT_EQ(first.body.segments.size(), 1u);
  EXPECT_EQ(FakeTransfer::BodyBytes(first), "abcd");
  EXPECT_EQ(FakeTransfer::BodyBytes(transfer.Requests()[1]), "e");
}

TEST(ThriftHttpTransport, FlushWithNothingWrittenSendsNothing) {
  FakeTransfer transfer;
  ThriftHttpTransport transport(transfer, kUrl);
  transport.flush();
  EXPECT_TRUE(transfer.Requests().empty());
}

TEST(ThriftHttpTransport, FileRangesStayInPlaceBetweenWrittenBytes) {
  FakeTransfer transfer;
  transfer.Reply(200, "");
  ThriftHttpTransport transport(transfer, kUrl);
  Write(transport, "head");
  // The range is a path, an offset and a length. The file need not exist here, since the fake
  // shows a range as text instead of reading it.
  transport.writeFileRange({"/scans/a.pdf", 10, 5});
  transport.writeFileRange({"/scans/empty", 0, 0});
  Write(transport, "tail");
  transport.flush();
  ASSERT_EQ(transfer.Requests().size(), 1u);
  const http::Request& request = transfer.Requests()[0];
  // The empty range adds no segment, which leaves head, the PDF range and tail. The size counts
  // the range by its length: 4 + 5 + 4 = 13.
  EXPECT_EQ(request.body.segments.size(), 3u);
  EXPECT_EQ(request.body.Size(), 13u);
  EXPECT_EQ(FakeTransfer::BodyBytes(request), "head<file /scans/a.pdf 10 5>tail");
}

TEST(ThriftHttpTransport, TheReplyIsServedAndEndsWhereTheBodyEnds) {
  FakeTransfer transfer;
  transfer.Reply(200, "hello");
  transfer.Reply(200, "next");
  ThriftHttpTransport transport(transfer, kUrl);
  Write(transport, "x");
  transport.flush();

  EXPECT_EQ(ReadAll(transport, 2), "he");
  uint32_t len = 3;
  // borrow shows bytes without taking them; consume moves the position. After this borrow of llo,
  // consume(1) takes one l and leaves lo.
  const uint8_t* borrowed = transport.borrow(nullptr, &len);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(borrowed), 3), "llo");
  transport.consume(1);

  // Two bytes are left, so asking for three has to fail in each of the three ways of reading. The
  // length is set again because borrow takes it as input and may write to it.
  len = 3;
  EXPECT_EQ(TypeOf([&] { transport.borrow(nullptr, &len); }), TTransportException::END_OF_FILE);
  EXPECT_EQ(TypeOf([&] { ReadAll(transport, 3); }), TTransportException::END_OF_FILE);
  EXPECT_EQ(TypeOf([&] { transport.consume(3); }), TTransportException::END_OF_FILE);

  // What was left of a reply is dropped when the next request goes out.
  Write(transport, "y");
  transport.flush();
  EXPECT_EQ(ReadAll(transport, 4), "next");
  EXPECT_EQ(TypeOf([&] { ReadAll(transport, 1); }), TTransportException::END_OF_FILE);
}

TEST(ThriftHttpTransport, AStatusOtherThan200IsABadStatus) {
  // 201 and 204 are successes in HTTP but are refused here as well, because only a 200 carries a
  // Thrift reply.
  for (const long status : {100L, 201L, 204L, 302L, 404L, 500L, 503L}) {
    FakeTransfer transfer;
    transfer.Reply(status, "body that is not read");
    ThriftHttpTransport transport(transfer, kUrl);
    Write(transport, "x");
    try {
      transport.flush();
      ADD_FAILURE() << status << " accepted";
    } catch (const TTransportException& e) {
      EXPECT_STREQ(e.what(), ("Bad Status: " + std::to_string(status)).c_str());
      // A response did arrive, so the exception carries no transfer failure. That is how callers
      // tell a bad status from a broken connection.
      EXPECT_EQ(TransferFailureOf(e), std::nullopt) << status;
    }
    // The body of a refused response is not served either, so a caller that goes on reading cannot
    // take an error page for a Thrift message.
    EXPECT_EQ(TypeOf([&] { ReadAll(transport, 1); }), TTransportException::END_OF_FILE) << status;
  }
}

TEST(ThriftHttpTransport, ATransferThatGivesNoResponseKeepsItsKind) {
  for (const auto failure : {http::TransferFailure::kRequest, http::TransferFailure::kConnect,
                             http::TransferFailure::kTls, http::TransferFailure::kTimeout,
                             http::TransferFailure::kBodyFile, http::TransferFailure::kReply,
                             http::TransferFailure::kOther}) {
    FakeTransfer transfer;
    transfer.Reply(200, "an earlier reply");
    // The first flush uses up the good reply and the second meets this failure, so there is an old
    // body that could wrongly be served again.
    transfer.Fail(http::TransferError("stalled at 127.0.0.1:1", failure));
    ThriftHttpTransport transport(transfer, kUrl);
    Write(transport, "x");
    transport.flush();
    Write(transport, "y");
    try {
      transport.flush();
      ADD_FAILURE() << "no exception";
    } catch (const TTransportException& e) {
      // Both the kind and the text of the transfer's error must survive the change into a Thrift
      // exception.
      EXPECT_EQ(TransferFailureOf(e), failure);
      EXPECT_STREQ(e.what(), "stalled at 127.0.0.1:1");
    }
    // Nothing of the earlier reply is served after the failed exchange.
    EXPECT_EQ(TypeOf([&] { ReadAll(transport, 1); }), TTransportException::END_OF_FILE);
  }
}

TEST(ThriftHttpTransport, AReplyBeyondTheLargestMessageIsRefused) {
  FakeTransfer transfer;
  // The limit below is 16 bytes, so these two replies sit on either side of it: 17 is one too many
  // and 16 just fits.
  transfer.Reply(200, std::string(17, 'x'));
  transfer.Reply(200, std::string(16, 'x'));
  ThriftHttpTransport transport(transfer, kUrl,
                                std::make_shared<apache::thrift::TConfiguration>(16));
  Write(transport, "x");
  EXPECT_THROW(transport.flush(), TTransportException);
  // The transfer is told the limit too, so a longer reply is cut off while
  // it arrives instead of being held in full first.
  EXPECT_EQ(transfer.Requests().back().maxBodyBytes, 16u);
  // The refused reply leaves the transport usable: the same object sends again and serves the full
  // 16 bytes.
  Write(transport, "x");
  transport.flush();
  EXPECT_EQ(ReadAll(transport, 16), std::string(16, 'x'));
}

}  // namespace
}  // namespace quillbox::evernote
