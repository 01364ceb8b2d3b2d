// The libcurl transfer: the one place where TLS, the trusted certificates,
// the proxy and the time-outs of every request are set.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <proxy.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "http/body_reader.h"
#include "http/request_check.h"
#include "http/transfer.h"
#include "http/transfer_failure.h"
#include "http/url.h"
#include "platform/text.h"

namespace quillbox::http {
namespace {

constexpr long kMaxRedirects = 10;

struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Deleter>;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct ProxyFactoryDeleter {
  void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};

// curl's global set-up is done once, before the first handle, so that no
// handle does it implicitly on some other thread.
void InitialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---------------------------------------------------------------------------
// Trusted certificates added to the system store.

// The certificates of the extra CA file, read once per transfer. When the
// file cannot be used, `error` says why and every TLS handshake fails: a
// configured trust that is silently dropped would make a private service
// look broken for the wrong reason.
struct ExtraTrust {
  std::vector<X509Pointer> certificates;
  std::string error;
};

ExtraTrust LoadExtraTrust(const std::string& path) {
  ExtraTrust trust;
  ERR_clear_error();
  std::unique_ptr<BIO, BioDeleter> file(BIO_new_file(path.c_str(), "r"));
  if (!file) {
    trust.error = "cannot open the trusted certificates file " + path;
    ERR_clear_error();
    return trust;
  }
  while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    trust.certificates.emplace_back(certificate);
  }
  // Reading stops at the end of the file ("no start line") or at a broken
  // certificate; only the first is the normal end.
  const unsigned long last = ERR_peek_last_error();
  const bool cleanEnd = last == 0 || (ERR_GET_LIB(last) == ERR_LIB_PEM &&
                                      ERR_GET_REASON(last) == PEM_R_NO_START_LINE);
  ERR_clear_error();
  if (!cleanEnd) {
    trust.certificates.clear();
    trust.error =
        "the trusted certificates file " + path + " holds a certificate that cannot be read";
  } else if (trust.certificates.empty()) {
    trust.error = "the trusted certificates file " + path + " holds no PEM certificate";
  }
  return trust;
}

// Called by curl for every new TLS context, after it has loaded the system
// trust store: adds the extra certificates to that store (CURLOPT_CAINFO
// would replace it instead).
CURLcode AddExtraTrust(CURL* /*handle*/, void* sslContext, void* data) {
  const auto* trust = static_cast<const ExtraTrust*>(data);
  if (!trust->error.empty()) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  for (const auto& certificate : trust->certificates) {
    // A certificate already in the store (a context built on a cached store)
    // is accepted as success.
    if (X509_STORE_add_cert(store, certificate.get()) != 1) {
      ERR_clear_error();
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  return CURLE_OK;
}

// ---------------------------------------------------------------------------
// Proxy discovery.

// The proxy libproxy names for the URL: nothing when it gives no usable
// answer, an empty text for a direct connection, else a proxy URL in curl's
// form. Entries come in order of preference; the first usable one wins.
std::optional<std::string> DiscoverProxy(pxProxyFactory* factory, const std::string& url) {
  if (factory == nullptr) {
    return std::nullopt;
  }
  char** proxies = px_proxy_factory_get_proxies(factory, url.c_str());
  if (proxies == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> chosen;
  for (char** entry = proxies; *entry != nullptr && !chosen; ++entry) {
    const std::string_view proxy(*entry);
    if (proxy == "direct://") {
      chosen = std::string();
    } else if (proxy.starts_with("http://") || proxy.starts_with("https://") ||
               proxy.starts_with("socks4://") || proxy.starts_with("socks4a://") ||
               proxy.starts_with("socks5://") || proxy.starts_with("socks5h://")) {
      chosen = std::string(proxy);
    } else if (proxy.starts_with("socks://")) {
      // libproxy's generic SOCKS; curl names the version.
      chosen = "socks5://" + std::string(proxy.substr(8));
    }
  }
  px_proxy_factory_free_proxies(proxies);
  return chosen;
}

// ---------------------------------------------------------------------------
// The request body, fed to curl segment by segment.

// The shared body reader behind curl's read callback: a file that fails
// aborts the transfer, with the reason kept for the error.
class CurlBodyReader {
 public:
  explicit CurlBodyReader(const Body& body) : reader_(body) {}

  // Fills up to `size` bytes; 0 at the end of the body; CURL_READFUNC_ABORT
  // with Error() set when a file fails.
  size_t Read(char* buffer, size_t size) {
    try {
      return reader_.Read(buffer, size);
    } catch (const platform::FileError& error) {
      error_ = error.what();
      return CURL_READFUNC_ABORT;
    }
  }

  // Moves to an absolute position, for curl's resend of a request on a
  // connection that turned out closed, or after a redirect.
  bool Seek(uint64_t position) { return reader_.Seek(position); }

  const std::string& Error() const { return error_; }

 private:
  BodyReader reader_;
  std::string error_;
};

// ---------------------------------------------------------------------------
// One perform: the state the callbacks share.

// Aborts the transfer when neither the received nor the sent byte count has
// changed for the stall time-out. curl's low-speed limit measures an average
// and fires late once bytes have moved; this watch is exact to curl's
// progress calls (several a second).
class StallWatch {
 public:
  explicit StallWatch(long seconds) : limit_(std::chrono::seconds(seconds)) {}

  bool Stalled(curl_off_t received, curl_off_t sent) {
    const auto now = std::chrono::steady_clock::now();
    if (!started_ || received != received_ || sent != sent_) {
      started_ = true;
      received_ = received;
      sent_ = sent;
      lastMove_ = now;
      return false;
    }
    fired_ = now - lastMove_ >= limit_;
    return fired_;
  }
  bool Fired() const { return fired_; }
  long Seconds() const { return static_cast<long>(limit_.count()); }

 private:
  std::chrono::seconds limit_;
  bool started_ = false;
  bool fired_ = false;
  curl_off_t received_ = 0;
  curl_off_t sent_ = 0;
  std::chrono::steady_clock::time_point lastMove_;
};

struct PerformState {
  PerformState(const Body& body, long stallSeconds, uint64_t maxBody)
      : reader(body), stall(stallSeconds), maxBodyBytes(maxBody) {}

  CurlBodyReader reader;
  StallWatch stall;
  uint64_t maxBodyBytes;  // 0: no limit
  bool bodyTooLarge = false;
  Response response;
  // An exception raised inside a callback (memory running out); it cannot
  // pass through curl's C frames, so it is kept and thrown after the call.
  std::exception_ptr failure;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* state = static_cast<PerformState*>(user);
  try {
    if (state->maxBodyBytes > 0 &&
        size * count > state->maxBodyBytes - state->response.body.size()) {
      state->bodyTooLarge = true;
      return 0;
    }
    state->response.body.append(data, size * count);
    return size * count;
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
}

// Keeps the header fields of the last response only: an interim answer
// (100 Continue) or a redirect that was followed starts a new list.
size_t WriteHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto* state = static_cast<PerformState*>(user);
  const std::string_view line(data, size * count);
  try {
    auto& headers = state->response.headers;
    if (line.starts_with("HTTP/")) {
      headers.clear();
    } else {
      AppendHeaderLine(headers, line);
    }
    return size * count;
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
}

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) noexcept {
  auto* state = static_cast<PerformState*>(user);
  try {
    return state->reader.Read(buffer, size * count);
  } catch (...) {
    state->failure = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

int SeekBody(void* user, curl_off_t offset, int origin) noexcept {
  auto* state = static_cast<PerformState*>(user);
  if (origin != SEEK_SET || offset < 0) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  return state->reader.Seek(static_cast<uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int WatchProgress(void* user, curl_off_t /*downloadTotal*/, curl_off_t downloaded,
                  curl_off_t /*uploadTotal*/, curl_off_t uploaded) noexcept {
  auto* state = static_cast<PerformState*>(user);
  return state->stall.Stalled(downloaded, uploaded) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Errors: the one place that turns a CURLcode into a TransferError.

// curl's own text for the failure, with anything that looks like a query
// taken out (curl rarely quotes URLs, but a redirect target may carry a
// verifier).
std::string CurlDetail(CURLcode code, const char* errorBuffer) {
  std::string text = errorBuffer != nullptr && errorBuffer[0] != '\0'
                         ? std::string(errorBuffer)
                         : std::string(curl_easy_strerror(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  for (size_t mark = text.find('?'); mark != std::string::npos; mark = text.find('?', mark)) {
    const size_t end = text.find_first_of(" \t'\"", mark);
    text.erase(mark, end == std::string::npos ? std::string::npos : end - mark);
  }
  return text;
}

TransferError CurlFailure(CURLcode code, const char* errorBuffer, const std::string& where,
                          const PerformState& state, const ExtraTrust* trust) {
  const std::string detail = CurlDetail(code, errorBuffer);
  if (!state.reader.Error().empty()) {
    return BodyFileFailed(where, state.reader.Error());
  }
  if (state.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return AnswerTooLarge(where, state.maxBodyBytes);
  }
  if (state.stall.Fired()) {
    return Stalled(where, state.stall.Seconds());
  }
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return CannotSend(where, detail);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferError("Cannot find the proxy for " + where + ": " + detail,
                           TransferFailure::kConnect);
    case CURLE_COULDNT_RESOLVE_HOST:
      return HostNotFound(where, detail);
    case CURLE_COULDNT_CONNECT:
      return CannotConnect(where, detail);
    case CURLE_OPERATION_TIMEDOUT:
      return ConnectTimedOut(where, detail);
    case CURLE_SSL_CACERT_BADFILE:
      if (trust != nullptr && !trust->error.empty()) {
        return TlsFailed(where, trust->error);
      }
      [[fallthrough]];
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return TlsFailed(where, detail);
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
      return BrokeOff(where, detail);
    default:
      return RequestFailed(where, detail);
  }
}

// Appends to a curl header list; memory running out is an allocation failure.
void Append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) {
    throw std::bad_alloc();
  }
  (void)list.release();
  list.reset(grown);
}

// ---------------------------------------------------------------------------

class CurlTransfer final : public Transfer {
 public:
  explicit CurlTransfer(const TransferSettings& settings)
      : connectSeconds_(std::max(1L, settings.connectTimeoutSeconds)),
        stallSeconds_(std::max(1L, settings.stallTimeoutSeconds)) {
    InitialiseCurl();
    handle_.reset(curl_easy_init());
    if (!handle_) {
      throw std::bad_alloc();
    }
    if (!settings.caFile.empty()) {
      trust_ = LoadExtraTrust(settings.caFile);
    }
    // Without a resolver every request goes by curl's own proxy handling.
    proxies_.reset(px_proxy_factory_new());
  }

  Response Perform(const Request& request) override;

 private:
  void Check(CURLcode code) {
    if (code == CURLE_OUT_OF_MEMORY) {
      throw std::bad_alloc();
    }
    if (code != CURLE_OK) {
      throw TransferError(std::string("Cannot set up the request: ") + curl_easy_strerror(code),
                          TransferFailure::kOther);
    }
  }
  template <typename Value>
  void Set(CURLoption option, Value value) {
    Check(curl_easy_setopt(handle_.get(), option, value));
  }

  long connectSeconds_;
  long stallSeconds_;
  std::optional<ExtraTrust> trust_;
  std::unique_ptr<CURL, CurlDeleter> handle_;
  std::unique_ptr<pxProxyFactory, ProxyFactoryDeleter> proxies_;
};

Response CurlTransfer::Perform(const Request& request) {
  CheckRequestCanBeSent(request);

  CURL* curl = handle_.get();
  PerformState state(request.body, stallSeconds_, request.maxBodyBytes);
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  Slist headers;
  // The handle's options point at this call's locals; they are cleared on
  // the way out however the call ends. A reset keeps the handle's
  // connection, DNS and TLS session caches.
  struct ResetOnExit {
    CURL* curl;
    ~ResetOnExit() { curl_easy_reset(curl); }
  } resetOnExit{curl};
  curl_easy_reset(curl);

  Set(CURLOPT_URL, request.url.c_str());
  Set(CURLOPT_PROTOCOLS_STR, "http,https");
  Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_ERRORBUFFER, errorBuffer.data());
  Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  Set(CURLOPT_SSL_VERIFYPEER, 1L);
  Set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (trust_) {
    Set(CURLOPT_SSL_CTX_FUNCTION, &AddExtraTrust);
    Set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&*trust_));
  }
  Set(CURLOPT_CONNECTTIMEOUT, connectSeconds_);
  Set(CURLOPT_NOPROGRESS, 0L);
  Set(CURLOPT_XFERINFOFUNCTION, &WatchProgress);
  Set(CURLOPT_XFERINFODATA, static_cast<void*>(&state));
  Set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  Set(CURLOPT_MAXREDIRS, kMaxRedirects);
  Set(CURLOPT_WRITEFUNCTION, &WriteBody);
  Set(CURLOPT_WRITEDATA, static_cast<void*>(&state));
  Set(CURLOPT_HEADERFUNCTION, &WriteHeader);
  Set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
  if (!request.userAgent.empty()) {
    Set(CURLOPT_USERAGENT, request.userAgent.c_str());
  }
  if (request.maxBodyBytes > 0) {
    // Refuses an announced length over the limit before any of it arrives;
    // WriteBody holds the limit for bodies of unknown length.
    Set(CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<uint64_t>(request.maxBodyBytes, uint64_t{INT64_MAX})));
  }

  if (const std::optional<std::string> proxy = DiscoverProxy(proxies_.get(), request.url)) {
    // The resolver has judged the environment already; an empty NOPROXY
    // keeps curl from applying no_proxy a second time.
    Set(CURLOPT_PROXY, proxy->c_str());
    Set(CURLOPT_NOPROXY, "");
  }

  const uint64_t bodySize = request.body.Size();
  const bool sendsBody = bodySize > 0 || request.method == "POST" || request.method == "PUT";
  // curl would ask for 100-continue before a large body and wait up to a
  // second for it; the body is sent at once instead.
  if (FindHeader(request.headers, "Expect") == nullptr) {
    Append(headers, "Expect:");
  }
  if (sendsBody) {
    Set(CURLOPT_POST, 1L);
    Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
    Set(CURLOPT_READFUNCTION, &ReadBody);
    Set(CURLOPT_READDATA, static_cast<void*>(&state));
    Set(CURLOPT_SEEKFUNCTION, &SeekBody);
    Set(CURLOPT_SEEKDATA, static_cast<void*>(&state));
    if (request.method != "POST") {
      Set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // The body's type is the caller's to name; curl would call it a form.
    if (FindHeader(request.headers, "Content-Type") == nullptr) {
      Append(headers, "Content-Type:");
    }
  } else if (request.method == "HEAD") {
    Set(CURLOPT_NOBODY, 1L);
  } else {
    Set(CURLOPT_HTTPGET, 1L);
    if (request.method != "GET") {
      Set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }
  for (const auto& header : request.headers) {
    // "Name;" is curl's way to send a field with an empty value.
    Append(headers, header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  Set(CURLOPT_HTTPHEADER, headers.get());

  const CURLcode result = curl_easy_perform(curl);
  if (state.failure) {
    std::rethrow_exception(state.failure);
  }

  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr) {
    state.response.effectiveUrl = effective;
  } else {
    state.response.effectiveUrl = request.url;
  }
  if (result != CURLE_OK) {
    throw CurlFailure(result, errorBuffer.data(), UrlForMessage(state.response.effectiveUrl), state,
                      trust_ ? &*trust_ : nullptr);
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  state.response.status = status;
  return std::move(state.response);
}

}  // namespace

std::unique_ptr<Transfer> MakeCurlTransfer(const TransferSettings& settings) {
  return std::make_unique<CurlTransfer>(settings);
}

std::unique_ptr<Transfer> MakeSystemTransfer(const TransferSettings& settings) {
  return MakeCurlTransfer(settings);
}

}  // namespace quillbox::http
