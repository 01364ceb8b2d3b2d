/*
 * Converts readable hex text to bytes and back, builds the start of a reply message, and plays the
 * HTTP side of a conversation from a queue. A test queues answers with Reply and Fail in the order
 * its requests will come; each Perform call records its request, then takes the front answer and
 * returns or throws it. An answer serves one request, so a request beyond the queue ends in a
 * connect failure.
 */
#include "evernote/wire_support.h"

#include <cstdio>
#include <stdexcept>

namespace quillbox::test {

std::string Hex(std::string_view text) {
  std::string out;
  // The high digit waiting for its partner, or -1. Separators leave it alone, so "a b" gives the
  // single byte ab; a quote or the end of the text is refused while it waits.
  int pending = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos || pending >= 0) {
        throw std::invalid_argument("bad hex text");
      }
      out.append(text.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '|') {
      continue;
    }
    int value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else {
      throw std::invalid_argument("bad hex digit");
    }
    if (pending < 0) {
      pending = value;
    } else {
      out += static_cast<char>(pending * 16 + value);
      pending = -1;
    }
  }
  if (pending >= 0) {
    throw std::invalid_argument("odd number of hex digits");
  }
  return out;
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    char pair[4];
    // Without the cast a negative char would be widened with its sign and print as ffffff80
    // instead of 80.
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    if (!out.empty()) {
      out += ' ';
    }
    out += pair;
  }
  return out;
}

namespace {

void Be32(std::string& out, uint32_t value) {
  // Highest byte first: 0x80010002 goes out as 80 01 00 02.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xff);
  }
}

}  // namespace

std::string MessageHeader(std::string_view method, int messageType, int seqid) {
  std::string out;
  Be32(out, 0x80010000u | static_cast<uint32_t>(messageType));
  Be32(out, static_cast<uint32_t>(method.size()));
  out.append(method);
  Be32(out, static_cast<uint32_t>(seqid));
  return out;
}

void FakeTransfer::Reply(long status, std::string body) {
  http::Response response;
  response.status = status;
  response.body = std::move(body);
  answers_.emplace_back(std::move(response));
}

void FakeTransfer::Fail(http::TransferError error) {
  answers_.emplace_back(std::move(error));
}

http::Response FakeTransfer::Perform(const http::Request& request) {
  // Recorded before the answer is chosen, so Requests() also shows the requests that fail.
  requests_.push_back(request);
  if (answers_.empty()) {
    throw http::TransferError("no reply prepared", http::TransferFailure::kConnect);
  }
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  if (auto* error = std::get_if<http::TransferError>(&answer)) {
    throw *error;
  }
  return std::get<http::Response>(std::move(answer));
}

std::string FakeTransfer::BodyBytes(const http::Request& request) {
  std::string out;
  for (const auto& segment : request.body.segments) {
    if (const auto* bytes = std::get_if<std::string>(&segment)) {
      out += *bytes;
    } else {
      const auto& range = std::get<http::FileRange>(segment);
      out += "<file " + range.path + " " + std::to_string(range.offset) + " " +
             std::to_string(range.length) + ">";
    }
  }
  return out;
}

}  // namespace quillbox::test
