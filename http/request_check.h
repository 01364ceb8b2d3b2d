// The checks every transfer makes before it sends anything, so that each
// stack refuses the same requests with the same failure (kRequest).
// Pure functions; any thread.
#pragma once

#include "http/transfer.h"

namespace quillbox::http {

// Throws TransferError (kRequest) when the request cannot be sent as
// written: a URL that is not an http or https address ParseUrl accepts, a
// method that is not an HTTP token, a header name that is not a token, or
// a header value or user agent holding a line break or a NUL.
void CheckRequestCanBeSent(const Request& request);

}  // namespace quillbox::http
