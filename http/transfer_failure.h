// The failures a transfer reports, worded the same by every stack (the
// curl and WinHTTP transfers alike): each names the step that failed and
// the address (`where`, from UrlForMessage) and carries the kind callers
// act on. `detail` is the stack's own words for the cause. Pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <string>

#include "http/transfer.h"

namespace quillbox::http {

// kRequest: the stack refused the address or the request as written.
TransferError CannotSend(const std::string& where, const std::string& detail);
// kConnect: the host's name was not found.
TransferError HostNotFound(const std::string& where, const std::string& detail);
// kConnect: the host refused the connection or could not be reached.
TransferError CannotConnect(const std::string& where, const std::string& detail);
// kTimeout: the connect time-out fired.
TransferError ConnectTimedOut(const std::string& where, const std::string& detail);
// kTimeout: no byte moved for `seconds` (the stall time-out).
TransferError Stalled(const std::string& where, long seconds);
// kTls: the handshake, the certificate or the trust in force failed.
TransferError TlsFailed(const std::string& where, const std::string& detail);
// kBodyFile: a body file could not supply its range, or changed.
TransferError BodyFileFailed(const std::string& where, const std::string& detail);
// kReply: the answer body passed the `limit` bytes the request accepts.
TransferError AnswerTooLarge(const std::string& where, uint64_t limit);
// kReply: the exchange ended before a whole answer came.
TransferError BrokeOff(const std::string& where, const std::string& detail);
// kOther: any other failure of the exchange.
TransferError RequestFailed(const std::string& where, const std::string& detail);

}  // namespace quillbox::http
