// One HTTP exchange: the interface every request of the plug-in goes
// through (the sign-in's token requests, the Evernote API calls), and its
// libcurl implementation.
//
// The one place that sets TLS (verification on, the system trust store plus
// an extra CA file), proxy discovery and the connect and stall time-outs is
// the curl implementation, configured by TransferSettings. Callers never
// touch curl. A Transfer object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quillbox::http {

// A run of bytes of a file, read when the request is sent.
struct FileRange {
  std::string path;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// A request body made of segments sent one after another; its total length
// is known before the first byte goes out.
struct Body {
  std::vector<std::variant<std::string, FileRange>> segments;

  uint64_t Size() const;
  bool Empty() const { return Size() == 0; }
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;                  // http or https
  std::vector<Header> headers;      // sent as given, after the transfer's own
  std::string userAgent;            // empty: no User-Agent header
  Body body;
  bool followRedirects = false;     // true only where a browser would follow
};

struct Response {
  long status = 0;
  std::string effectiveUrl;         // after redirects, when they are followed
  std::vector<Header> headers;
  std::string body;
};

// A transfer that did not give a response: the URL is refused, the host is
// not found, the connection or TLS fails, a time-out fires, the reply ends
// early, or a body file cannot be read in full.
class TransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Transfer {
 public:
  virtual ~Transfer() = default;
  // Sends the request and gives the whole response; throws TransferError.
  // A status other than 2xx is a response, not an error.
  virtual Response Perform(const Request& request) = 0;
};

struct TransferSettings {
  std::string caFile;               // extra trusted certificates (PEM), may be empty
  long connectTimeoutSeconds = 30;
  long stallTimeoutSeconds = 120;   // no byte moving for this long gives up
};

std::unique_ptr<Transfer> MakeCurlTransfer(const TransferSettings& settings);

}  // namespace quillbox::http
