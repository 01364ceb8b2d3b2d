// One HTTP exchange: the interface every request of the plug-in goes
// through (the sign-in's token requests, the Evernote API calls), and its
// implementations: libcurl on Linux, WinHTTP on Windows.
//
// The one place that sets TLS (verification on, the system trust store plus
// an extra CA file), proxy discovery and the connect and stall time-outs is
// the platform's implementation, configured by TransferSettings. Callers
// never touch curl or WinHTTP. A Transfer object is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/config.h"
#include "platform/file_system.h"

namespace quillbox::http {

// A run of bytes of a file, opened and read in pieces when its turn comes
// in the body; a file that cannot supply the whole run fails the request.
struct FileRange {
  std::string path;  // UTF-8
  uint64_t offset = 0;
  uint64_t length = 0;
  // When set, the file must still be the one examined then (same size,
  // modification time, volume and file id) when it is opened and again
  // after its bytes have been read; a file changed in between fails the
  // request, so bytes that do not match a digest taken earlier are never
  // reported as sent.
  std::optional<platform::FileIdentity> expected = std::nullopt;
  // The file system the range is read through; null stands for the
  // platform's own. It must outlive the request.
  platform::FileSystem* files = nullptr;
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

// Adds one line of an answer's head to `headers`, the way both transfers
// read the head: "Name: value" gives a field, name and value trimmed of
// ASCII space (line ends included); a line that starts with a space or a
// tab is an obsolete folded line and continues the previous field's value
// after one space. Any other line (the empty line, a line without a colon)
// adds nothing. The status line is the caller's to skip.
void AppendHeaderLine(std::vector<Header>& headers, std::string_view line);

// The first field of `headers` named `name` (in any letter case); null
// when there is none.
const Header* FindHeader(const std::vector<Header>& headers, std::string_view name);

// A body that is not empty is sent with Content-Length equal to its Size(),
// whatever the method; POST and PUT without a body send Content-Length 0.
// No Expect: 100-continue is sent, and no Content-Type unless the headers
// name one.
struct Request {
  std::string method = "GET";   // an HTTP token
  std::string url;              // http or https, no user information
  std::vector<Header> headers;  // sent as given, after the transfer's own; no line breaks
  std::string userAgent;        // empty: no User-Agent header
  Body body;
  bool followRedirects = false;  // true only where a browser would follow
  // The largest answer body taken in; a longer one ends the transfer with a
  // kReply failure as soon as it passes the limit. 0: no limit.
  uint64_t maxBodyBytes = 0;
};

// The final answer: interim answers (100 Continue) and followed redirects
// are not kept.
struct Response {
  long status = 0;
  std::string effectiveUrl;     // after redirects, when they are followed
  std::vector<Header> headers;  // names and values trimmed, in the order received
  std::string body;             // whole, as received
};

// What kind of step failed, for callers that word their own message.
enum class TransferFailure {
  kRequest,   // refused before sending: the URL, method or a header cannot be sent
  kConnect,   // the host or proxy was not found or refused the connection
  kTls,       // the TLS handshake or the certificate or host-name check failed
  kTimeout,   // the connect time-out or the stall time-out fired
  kBodyFile,  // a body file could not be opened or read in full
  kReply,     // the reply broke off or was not HTTP
  kOther,
};

// A transfer that did not give a response: the URL is refused, the host is
// not found, the connection or TLS fails, a time-out fires, the reply ends
// early, or a body file cannot be read in full. The message names what
// failed and where, never a URL's query (it may carry OAuth tokens).
class TransferError : public std::runtime_error {
 public:
  explicit TransferError(const std::string& message,
                         TransferFailure failure = TransferFailure::kOther)
      : std::runtime_error(message), failure_(failure) {}

  TransferFailure Failure() const { return failure_; }

 private:
  TransferFailure failure_;
};

class Transfer {
 public:
  virtual ~Transfer() = default;
  // Sends the request and gives the whole response; throws TransferError
  // (memory running out passes as std::bad_alloc). A status other than 2xx
  // is a response, not an error.
  virtual Response Perform(const Request& request) = 0;
};

struct TransferSettings {
  std::string caFile;               // extra trusted certificates (PEM), may be empty
  long connectTimeoutSeconds = 30;  // values below 1 count as 1
  long stallTimeoutSeconds = 120;   // no byte moving for this long gives up; below 1 counts as 1
};

// The transfer settings the plug-in's configuration names (CA file and
// time-outs), so every request it makes is configured the same way.
TransferSettings TransferSettingsFor(const platform::Config& config);

// The libcurl transfer. It keeps one curl handle (so connections to the
// same host are reused between requests) and one proxy resolver.
//
// Every request: only http and https; TLS exactly for https, with peer and
// host-name verification always on, trusting the system store plus the
// certificates of `caFile` (a file that cannot be read makes every TLS
// handshake fail); HTTP/1.1; no credentials from the URL or ~/.netrc; no
// cookies; redirects followed only when the request asks (at most 10).
//
// Proxy: libproxy is asked for the full URL; it reads the environment
// (http_proxy, https_proxy, no_proxy in either case), the desktop settings
// and WPAD/PAC. Its answer is used as the only rule: a proxy it names is
// used for the request, and "direct://" means no proxy, whatever curl
// would read from the environment itself. Only when it gives no answer
// does curl's own handling of the proxy variables apply.
std::unique_ptr<Transfer> MakeCurlTransfer(const TransferSettings& settings);

// The platform's own transfer, for callers that do not name a stack: the
// curl transfer above on Linux, the WinHTTP transfer on Windows (the same
// rules for schemes, TLS trust, redirects, time-outs, bodies and failures;
// the proxy comes from the system's Internet settings and their automatic
// discovery instead of libproxy).
std::unique_ptr<Transfer> MakeSystemTransfer(const TransferSettings& settings);

}  // namespace quillbox::http
