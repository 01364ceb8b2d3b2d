/*
 * Joins fixed words, the address and the cause into one sentence and pairs it with a
 * TransferFailure kind. The functions return the error and leave the throw to the caller.
 * Time-outs share one kind, as do bad replies, so only the message tells those cases apart. The
 * address goes in unchanged: a query or user information must be cut off before the call.
 */
#include "http/transfer_failure.h"

namespace quillbox::http {

TransferError CannotSend(const std::string& where, const std::string& detail) {
  return TransferError("Cannot send to " + where + ": " + detail, TransferFailure::kRequest);
}

TransferError HostNotFound(const std::string& where, const std::string& detail) {
  return TransferError("Cannot find the host of " + where + ": " + detail,
                       TransferFailure::kConnect);
}

TransferError CannotConnect(const std::string& where, const std::string& detail) {
  return TransferError("Cannot connect to " + where + ": " + detail, TransferFailure::kConnect);
}

TransferError ConnectTimedOut(const std::string& where, const std::string& detail) {
  return TransferError("Timed out connecting to " + where + ": " + detail,
                       TransferFailure::kTimeout);
}

// The WinHTTP transfer picks this over ConnectTimedOut once a connection is up.
TransferError Stalled(const std::string& where, long seconds) {
  return TransferError(
      "No data moved for " + std::to_string(seconds) + " seconds; gave up on " + where,
      TransferFailure::kTimeout);
}

TransferError TlsFailed(const std::string& where, const std::string& detail) {
  return TransferError("TLS with " + where + " failed: " + detail, TransferFailure::kTls);
}

TransferError BodyFileFailed(const std::string& where, const std::string& detail) {
  return TransferError("Sending the request to " + where + " failed: " + detail,
                       TransferFailure::kBodyFile);
}

// The WinHTTP transfer throws this when Content-Length exceeds the limit, or while reading, before
// the piece that would pass it is kept.
TransferError AnswerTooLarge(const std::string& where, uint64_t limit) {
  return TransferError("The answer from " + where + " is larger than the " + std::to_string(limit) +
                           " bytes accepted",
                       TransferFailure::kReply);
}

TransferError BrokeOff(const std::string& where, const std::string& detail) {
  return TransferError("The exchange with " + where + " broke off: " + detail,
                       TransferFailure::kReply);
}

TransferError RequestFailed(const std::string& where, const std::string& detail) {
  return TransferError("The request to " + where + " failed: " + detail, TransferFailure::kOther);
}

}  // namespace quillbox::http
