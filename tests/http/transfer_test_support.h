// Helpers the transfer tests share (the curl transfer's on Linux, the
// WinHTTP transfer's under Wine): requests to build and the failure a
// request must end in.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

#include "http/transfer.h"

namespace quillbox::http {

// `size` bytes of a pattern that does not repeat at a power of two, so a
// piece sent twice or out of order shows.
inline std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  }
  return bytes;
}

inline Request Get(const std::string& url) {
  Request request;
  request.url = url;
  return request;
}

inline Request Post(const std::string& url, Body body) {
  Request request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  return request;
}

// Runs the request and gives the failure it must end in.
inline TransferError FailureOf(Transfer& transfer, const Request& request) {
  try {
    transfer.Perform(request);
  } catch (const TransferError& error) {
    return error;
  }
  ADD_FAILURE() << "the request did not fail";
  return TransferError("none");
}

}  // namespace quillbox::http
