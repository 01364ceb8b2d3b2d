// The WinHTTP transfer: the one place on Windows where TLS, the trusted
// certificates, the proxy and the time-outs of every request are set. It
// keeps one WinHTTP session (so connections to the same host are reused
// between requests) and follows the same rules as the curl transfer:
//
// - WinHTTP's own redirects, cookies and authentication are switched off;
//   redirects are followed here, only when the request asks, at most 10.
// - TLS exactly for https. WinHTTP checks the certificate against the
//   system store and the host name. With an extra CA file, an unknown
//   issuer is let through WinHTTP's check only for the check made here once
//   the handshake is done and before the request goes out: the server's
//   chain must then pass the SSL policy for the host, and reach either a
//   system root or a certificate of the file. A failing check closes the
//   request before a byte of it is sent.
// - Proxy: the user's Internet settings, then automatic discovery (WPAD or
//   the configured PAC address) for the full URL; with neither, WinHTTP's
//   own stored setting. The choice is given to WinHttpOpen: a session is
//   kept for the last choice made, beside the default one.
// - Bodies are written piece by piece with WinHttpWriteData, file ranges
//   read through the file-system seam as they go out.
// Winsock first (its error codes), then windows.h, then the headers that
// need it.
#include <winsock2.h>

#include <windows.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/body_reader.h"
#include "http/redirect.h"
#include "http/request_check.h"
#include "http/transfer.h"
#include "http/transfer_failure.h"
#include "http/url.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "util/ascii.h"

namespace quillbox::http {
namespace {

constexpr int kMaxRedirects = 10;
constexpr DWORD kPieceBytes = 64 * 1024;

// ---------------------------------------------------------------------------
// Text and handles.

// ASCII and Latin-1 bytes as WinHTTP's wide text, one unit per byte.
std::wstring Wide(std::string_view bytes) {
  std::wstring wide(bytes.size(), L'\0');
  std::transform(bytes.begin(), bytes.end(), wide.begin(),
                 [](char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); });
  return wide;
}

// WinHTTP's wide text back to the bytes it stands for (the low byte of each
// unit: answer headers are ASCII).
std::string Narrow(std::wstring_view wide) {
  std::string bytes(wide.size(), '\0');
  std::transform(wide.begin(), wide.end(), bytes.begin(),
                 [](wchar_t c) { return static_cast<char>(c & 0xff); });
  return bytes;
}

// Words for the codes a transfer meets most, where the system has none
// of its own (Wine ships no texts for WinHTTP's codes).
std::string KnownErrorWords(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the host name was not found";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return "the connection was refused";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return "the connection was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the answer is not HTTP";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the TLS handshake or the server's certificate was refused";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "the request was cancelled";
    default:
      return "system error";
  }
}

// The system's words for an error code (WinHTTP's own messages live in its
// module), without the trailing line break, and the number.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    message = ToUtf8(WideView(reinterpret_cast<const char16_t*>(text), length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
  }
  if (text != nullptr) {
    LocalFree(text);
  }
  if (message.empty()) {
    message = KnownErrorWords(code);
  }
  return message + " (" + std::to_string(code) + ")";
}

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

struct StoreCloser {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct CertificateFreer {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

struct ChainFreer {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer>;

struct GlobalFreer {
  void operator()(void* memory) const { GlobalFree(memory); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreer>;

// ---------------------------------------------------------------------------
// Trusted certificates added to the system store.

// The certificates of the extra CA file in a memory store, read once per
// transfer. When the file cannot be used, `error` says why and every https
// request fails: a configured trust that is silently dropped would make a
// private service look broken for the wrong reason.
struct ExtraTrust {
  Store store;
  std::string error;
};

std::string ReadWholeFile(const std::string& path) {
  std::unique_ptr<platform::ReadableFile> file =
      platform::SystemFileSystem().OpenForReading(FromUtf8(path));
  std::string bytes;
  std::vector<char> piece(kPieceBytes);
  for (;;) {
    const size_t got = file->ReadAt(bytes.size(), piece.data(), piece.size());
    if (got == 0) {
      return bytes;
    }
    bytes.append(piece.data(), got);
  }
}

bool IsBase64Text(std::string_view text) {
  for (const char c : text) {
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/' || c == '=';
    if (!digit && c != '\r' && c != '\n' && c != ' ' && c != '\t') {
      return false;
    }
  }
  return true;
}

// Adds one PEM block's certificate to the store; false when it does not
// decode to a certificate.
bool AddPemCertificate(HCERTSTORE store, std::string_view base64) {
  if (!IsBase64Text(base64)) {
    return false;
  }
  DWORD size = 0;
  const auto length = static_cast<DWORD>(base64.size());
  if (!CryptStringToBinaryA(base64.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                            nullptr) ||
      size == 0) {
    return false;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(base64.data(), length, CRYPT_STRING_BASE64, der.data(), &size, nullptr,
                            nullptr)) {
    return false;
  }
  return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_USE_EXISTING, nullptr) != FALSE;
}

ExtraTrust LoadExtraTrust(const std::string& path) {
  ExtraTrust trust;
  std::string pem;
  try {
    pem = ReadWholeFile(path);
  } catch (const platform::FileError&) {
    trust.error = "cannot open the trusted certificates file " + path;
    return trust;
  }
  trust.store.reset(
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!trust.store) {
    throw std::bad_alloc();
  }
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int count = 0;
  for (size_t begin = pem.find(kBegin); begin != std::string::npos;
       begin = pem.find(kBegin, begin)) {
    const size_t bodyStart = begin + kBegin.size();
    const size_t end = pem.find(kEnd, bodyStart);
    if (end == std::string::npos ||
        !AddPemCertificate(trust.store.get(),
                           std::string_view(pem).substr(bodyStart, end - bodyStart))) {
      trust.store.reset();
      trust.error =
          "the trusted certificates file " + path + " holds a certificate that cannot be read";
      return trust;
    }
    ++count;
    begin = end + kEnd.size();
  }
  if (count == 0) {
    trust.store.reset();
    trust.error = "the trusted certificates file " + path + " holds no PEM certificate";
  }
  return trust;
}

// The policy check of a built chain for a server named `host`; 0 or the
// CERT_E_ or TRUST_E_ code of what fails.
DWORD VerifySslPolicy(PCCERT_CHAIN_CONTEXT chain, const std::wstring& host, bool allowUnknownCa) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = allowUnknownCa ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.dwFlags = allowUnknownCa ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
    return static_cast<DWORD>(CERT_E_CHAINING);
  }
  return status.dwError;
}

std::string PolicyFailure(DWORD error, const std::wstring& host) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return "the server's certificate is not issued to " + Narrow(host);
    case static_cast<DWORD>(CERT_E_EXPIRED):
      return "the server's certificate has expired or is not yet valid";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
      return "the server's certificate is not issued by a trusted authority";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
      return "the server's certificate is not meant for a server";
    case static_cast<DWORD>(CERT_E_REVOKED):
      return "the server's certificate has been revoked";
    default:
      return "the server's certificate was refused: " + SystemMessage(error);
  }
}

// Whether a certificate of the chain is one of the extra store's.
bool ChainReachesStore(PCCERT_CHAIN_CONTEXT chain, HCERTSTORE store) {
  if (chain->cChain == 0) {
    return false;
  }
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  for (DWORD i = 0; i < simple->cElement; ++i) {
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                   simple->rgpElement[i]->pCertContext, nullptr);
    if (found != nullptr) {
      CertFreeCertificateContext(found);
      return true;
    }
  }
  return false;
}

// The check of the server's certificate when the extra file is in force:
// nothing when the chain passes the SSL policy for `host` and ends in a
// system root or reaches a certificate of the file; else what fails.
std::optional<std::string> CheckServerCertificate(PCCERT_CONTEXT server, HCERTSTORE extra,
                                                  const std::wstring& host) {
  // The chain is built from the certificates the server sent and those of
  // the file, on the system's own engine and roots.
  Store pool(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!pool || !CertAddStoreToCollection(pool.get(), extra, 0, 0) ||
      (server->hCertStore != nullptr &&
       !CertAddStoreToCollection(pool.get(), server->hCertStore, 0, 0))) {
    return "the server's certificate could not be checked";
  }
  LPSTR serverAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuth;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(nullptr, server, nullptr, pool.get(), &para, 0, nullptr, &built)) {
    return "the server's certificate chain could not be built";
  }
  const Chain chain(built);
  const DWORD system = VerifySslPolicy(chain.get(), host, false);
  if (system == 0) {
    return std::nullopt;
  }
  const bool unknownIssuer = system == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT) ||
                             system == static_cast<DWORD>(CERT_E_CHAINING);
  if (!unknownIssuer || !ChainReachesStore(chain.get(), extra)) {
    return PolicyFailure(system, host);
  }
  // Anchored in the file: every other rule of the policy still holds.
  const DWORD anchored = VerifySslPolicy(chain.get(), host, true);
  if (anchored != 0) {
    return PolicyFailure(anchored, host);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// One request on the wire: what WinHTTP's status callback reports.

struct ExchangeState {
  HCERTSTORE extraTrust = nullptr;  // set when the server's chain is checked here
  std::wstring host;                // the name the certificate must carry
  bool connected = false;           // a connection is up (new or reused)
  bool sending = false;             // the request has started to go out
  DWORD secureFailure = 0;          // WINHTTP_CALLBACK_STATUS_FLAG_* of a refused handshake
  std::string certificateError;     // this file's own check refused the server
  bool closedHere = false;          // the request handle was closed by the check
};

// The certificate check runs here: WinHTTP reports SENDING_REQUEST after
// the handshake and before it writes the request, so closing the handle
// then keeps everything of the request from an unchecked server.
void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* information,
                       DWORD length) noexcept {
  auto* state = reinterpret_cast<ExchangeState*>(context);
  if (state == nullptr) {
    return;
  }
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
      state->connected = true;
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      if (information != nullptr && length >= sizeof(DWORD)) {
        state->secureFailure = *static_cast<const DWORD*>(information);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST: {
      state->connected = true;
      state->sending = true;
      if (state->extraTrust == nullptr) {
        break;
      }
      PCCERT_CONTEXT server = nullptr;
      DWORD size = sizeof(server);
      std::optional<std::string> refused;
      try {
        if (!WinHttpQueryOption(handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) ||
            server == nullptr) {
          refused = "the server's certificate could not be read";
        } else {
          const Certificate owned(server);
          refused = CheckServerCertificate(server, state->extraTrust, state->host);
        }
      } catch (...) {
        refused = "the server's certificate could not be checked";
      }
      if (refused) {
        state->certificateError = std::move(*refused);
        state->closedHere = true;
        WinHttpCloseHandle(handle);
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Errors: the one place that turns a WinHTTP error code into a TransferError.

std::string SecureFailureDetail(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
    return "the server's certificate is not issued to this host";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) {
    return "the server's certificate is not issued by a trusted authority";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
    return "the server's certificate has expired or is not yet valid";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) {
    return "the server's certificate has been revoked";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE) {
    return "the server's certificate is not meant for a server";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) {
    return "the server's certificate is not valid";
  }
  return {};
}

// What a failed WinHTTP call means for the request to `where`. A code of
// ERROR_NOT_ENOUGH_MEMORY passes as std::bad_alloc.
TransferError WinHttpFailure(DWORD code, const ExchangeState& state, const std::string& where,
                             bool https, long stallSeconds) {
  if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) {
    throw std::bad_alloc();
  }
  if (!state.certificateError.empty()) {
    return TlsFailed(where, state.certificateError);
  }
  const std::string detail = SystemMessage(code);
  switch (code) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return CannotSend(where, detail);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return HostNotFound(where, detail);
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return CannotConnect(where, detail);
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what Wine's WinHTTP gives for a receive time-out
      if (!state.connected) {
        return ConnectTimedOut(where, detail);
      }
      return Stalled(where, stallSeconds);
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: {
      const std::string words = SecureFailureDetail(state.secureFailure);
      return TlsFailed(where, words.empty() ? detail : words);
    }
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      if (https && state.connected && !state.sending) {
        // The connection was up and the request had not started: the TLS
        // handshake is what broke.
        return TlsFailed(where, "the handshake broke off (" + detail + ")");
      }
      [[fallthrough]];
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_RESEND_REQUEST:
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return BrokeOff(where, detail);
    default:
      return RequestFailed(where, detail);
  }
}

// ---------------------------------------------------------------------------
// Proxy discovery.

// A proxy setting for one request, in WINHTTP_PROXY_INFO's terms.
struct ProxyChoice {
  DWORD accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy;
  std::wstring bypass;

  bool operator==(const ProxyChoice&) const = default;
};

GlobalText TakeGlobal(wchar_t* text) {
  return GlobalText(text);
}

// The proxies of a proxy list that serve `scheme`, in their order, as
// "host:port" entries: "scheme=server" serves that scheme only, an entry
// without "=" every scheme, and a "scheme://" before the server is
// dropped. Windows reads the per-scheme form itself; Wine's WinHTTP takes
// a whole entry for the host name, so the list is narrowed here for both.
std::wstring ProxiesForScheme(std::wstring_view list, std::string_view scheme) {
  const auto isScheme = [scheme](std::wstring_view name) {
    return name.size() == scheme.size() &&
           std::equal(name.begin(), name.end(), scheme.begin(), [](wchar_t a, char b) {
             return a < 0x80 && util::AsciiLower(static_cast<char>(a)) == util::AsciiLower(b);
           });
  };
  std::wstring kept;
  for (size_t start = 0; start < list.size();) {
    const size_t end = std::min(list.find_first_of(L"; ", start), list.size());
    std::wstring_view entry = list.substr(start, end - start);
    start = end + 1;
    if (const size_t equals = entry.find(L'='); equals != std::wstring_view::npos) {
      if (!isScheme(entry.substr(0, equals))) {
        continue;
      }
      entry.remove_prefix(equals + 1);
    }
    if (const size_t separator = entry.find(L"://"); separator != std::wstring_view::npos) {
      entry.remove_prefix(separator + 3);
    }
    if (!entry.empty()) {
      kept += kept.empty() ? L"" : L";";
      kept += entry;
    }
  }
  return kept;
}

// `choice` for a request of `scheme`: a named proxy list with no entry for
// the scheme sends it direct.
std::optional<ProxyChoice> ForScheme(std::optional<ProxyChoice> choice, std::string_view scheme) {
  if (choice && choice->accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    choice->proxy = ProxiesForScheme(choice->proxy, scheme);
    if (choice->proxy.empty()) {
      choice = ProxyChoice{};
    }
  }
  return choice;
}

// ---------------------------------------------------------------------------

// Where one exchange goes.
struct Target {
  std::string where;  // the address for messages
  std::string host;   // as WinHttpConnect takes it
  bool https = false;
  std::optional<ProxyChoice> proxy;
};

// A request handle set up with the transfer's rules, and the state its
// status callback fills (kept at a fixed address for the callback).
struct OpenedRequest {
  OpenedRequest() : state(std::make_unique<ExchangeState>()) {}
  OpenedRequest(OpenedRequest&&) = default;
  ~OpenedRequest() {
    if (state && state->closedHere) {
      (void)handle.release();  // closed already by the certificate check
    }
  }

  std::unique_ptr<ExchangeState> state;
  InternetHandle handle;
};

// One answer on the wire, before a redirect is judged.
struct Exchange {
  Response response;
  std::optional<std::string> location;
};

class WinHttpTransfer final : public Transfer {
 public:
  explicit WinHttpTransfer(const TransferSettings& settings)
      : connectMs_(Milliseconds(settings.connectTimeoutSeconds)),
        stallSeconds_(std::max(1L, settings.stallTimeoutSeconds)),
        stallMs_(Milliseconds(settings.stallTimeoutSeconds)) {
    session_ = OpenSession(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr);
    if (!settings.caFile.empty()) {
      trust_ = LoadExtraTrust(settings.caFile);
    }
  }

  Response Perform(const Request& request) override;

 private:
  static int Milliseconds(long seconds) {
    return static_cast<int>(std::clamp(seconds, 1L, 2'000'000L) * 1000);
  }

  InternetHandle OpenSession(DWORD accessType, const wchar_t* proxy, const wchar_t* bypass) const;
  HINTERNET SessionFor(const std::optional<ProxyChoice>& choice);
  Exchange SendOnce(const std::string& url, const std::string& method,
                    const std::vector<Header>& headers, const Body* body, const Request& request);
  OpenedRequest OpenRequest(HINTERNET connection, const Target& target, const std::string& method,
                            const std::string& path);
  void Send(OpenedRequest& opened, const Target& target, uint64_t bodySize);
  void Probe(HINTERNET connection, const Target& target);
  std::optional<ProxyChoice> DiscoverProxy(const std::wstring& url);
  void SetOption(HINTERNET handle, DWORD option, DWORD value, const Target& target);
  TransferError Failure(DWORD code, const ExchangeState& state, const Target& target) const {
    return WinHttpFailure(code, state, target.where, target.https, stallSeconds_);
  }

  int connectMs_;
  long stallSeconds_;
  int stallMs_;
  std::optional<ExtraTrust> trust_;
  InternetHandle session_;  // WinHTTP's default proxy; also runs the discovery
  std::optional<ProxyChoice> proxiedFor_;
  InternetHandle proxied_;         // the session of proxiedFor_
  bool autoDetectFailed_ = false;  // WPAD found nothing once: not asked again
};

// A session with the transfer's rules. The proxy goes to WinHttpOpen
// itself: Wine's WinHTTP takes it from nowhere else (it ignores
// WINHTTP_OPTION_PROXY on sessions and requests alike).
InternetHandle WinHttpTransfer::OpenSession(DWORD accessType, const wchar_t* proxy,
                                            const wchar_t* bypass) const {
  // No user agent of the session's own: each request names its own.
  InternetHandle session(WinHttpOpen(nullptr, accessType, proxy, bypass, 0));
  if (!session) {
    throw TransferError("Cannot start WinHTTP: " + SystemMessage(GetLastError()),
                        TransferFailure::kOther);
  }
  // The proxy discovery's script download and every request under the
  // session get the same bounds.
  WinHttpSetTimeouts(session.get(), connectMs_, connectMs_, stallMs_, stallMs_);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
  return session;
}

// The session that sends by `choice`: the default one for none, else the
// one kept for the last choice (connections are reused within it), opened
// anew when the choice changes.
HINTERNET WinHttpTransfer::SessionFor(const std::optional<ProxyChoice>& choice) {
  if (!choice) {
    return session_.get();
  }
  if (!proxied_ || proxiedFor_ != choice) {
    const bool named = choice->accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxied_.reset();
    proxied_ = OpenSession(choice->accessType,
                           named && !choice->proxy.empty() ? choice->proxy.c_str() : nullptr,
                           named && !choice->bypass.empty() ? choice->bypass.c_str() : nullptr);
    proxiedFor_ = choice;
  }
  return proxied_.get();
}

void WinHttpTransfer::SetOption(HINTERNET handle, DWORD option, DWORD value, const Target& target) {
  if (!WinHttpSetOption(handle, option, &value, sizeof(value))) {
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_ENOUGH_MEMORY) {
      throw std::bad_alloc();
    }
    throw TransferError("Cannot set up the request to " + target.where + ": " + SystemMessage(code),
                        TransferFailure::kOther);
  }
}

// The user's Internet settings decide: automatic discovery (WPAD, a PAC
// address, or both) when they ask for it, else the proxy they name. Where
// the settings cannot be read, automatic detection is tried. Nothing means
// the session's default (WinHTTP's stored setting, direct when none).
std::optional<ProxyChoice> WinHttpTransfer::DiscoverProxy(const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  const bool haveUser = WinHttpGetIEProxyConfigForCurrentUser(&user) != FALSE;
  const GlobalText pacAddress = TakeGlobal(user.lpszAutoConfigUrl);
  const GlobalText userProxy = TakeGlobal(user.lpszProxy);
  const GlobalText userBypass = TakeGlobal(user.lpszProxyBypass);

  const bool autoDetect = (haveUser ? user.fAutoDetect != FALSE : true) && !autoDetectFailed_;
  if (autoDetect || pacAddress) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (autoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (pacAddress) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = pacAddress.get();
    }
    WINHTTP_PROXY_INFO found{};
    // The script is fetched without the user's logon first; only a server
    // that asks for it gets it.
    BOOL ok = WinHttpGetProxyForUrl(session_.get(), url.c_str(), &options, &found);
    if (!ok && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
      options.fAutoLogonIfChallenged = TRUE;
      ok = WinHttpGetProxyForUrl(session_.get(), url.c_str(), &options, &found);
    }
    if (ok) {
      const GlobalText proxy = TakeGlobal(found.lpszProxy);
      const GlobalText bypass = TakeGlobal(found.lpszProxyBypass);
      ProxyChoice choice;
      choice.accessType = found.dwAccessType;
      if (proxy) {
        choice.proxy = proxy.get();
      }
      if (bypass) {
        choice.bypass = bypass.get();
      }
      return choice;
    }
    if (autoDetect && GetLastError() == ERROR_WINHTTP_AUTODETECTION_FAILED) {
      autoDetectFailed_ = true;
    }
  }
  if (userProxy) {
    ProxyChoice choice;
    choice.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    choice.proxy = userProxy.get();
    if (userBypass) {
      choice.bypass = userBypass.get();
    }
    return choice;
  }
  return std::nullopt;
}

// Reads the raw answer head into status-less header fields, folded lines
// joined, names and values trimmed; the status line itself is skipped.
std::vector<Header> ParseHeaders(std::string_view raw) {
  std::vector<Header> headers;
  bool first = true;
  while (!raw.empty()) {
    const size_t end = std::min(raw.find("\r\n"), raw.size());
    const std::string_view line = raw.substr(0, end);
    raw.remove_prefix(std::min(end + 2, raw.size()));
    if (first) {
      first = false;  // the status line
      continue;
    }
    AppendHeaderLine(headers, line);
  }
  return headers;
}

std::optional<uint64_t> ContentLength(const std::vector<Header>& headers) {
  const Header* header = FindHeader(headers, "Content-Length");
  if (header == nullptr) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const char* end = header->value.data() + header->value.size();
  const auto [rest, error] = std::from_chars(header->value.data(), end, value);
  if (error != std::errc() || rest != end) {
    return std::nullopt;
  }
  return value;
}

OpenedRequest WinHttpTransfer::OpenRequest(HINTERNET connection, const Target& target,
                                           const std::string& method, const std::string& path) {
  OpenedRequest opened;
  opened.handle.reset(WinHttpOpenRequest(connection, Wide(method).c_str(), Wide(path).c_str(),
                                         nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         (target.https ? WINHTTP_FLAG_SECURE : 0) |
                                             WINHTTP_FLAG_ESCAPE_DISABLE |
                                             WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!opened.handle) {
    throw Failure(GetLastError(), *opened.state, target);
  }
  HINTERNET handle = opened.handle.get();
  SetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE,
            WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION,
            target);
  SetOption(handle, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH, target);
  if (!WinHttpSetTimeouts(handle, connectMs_, connectMs_, stallMs_, stallMs_)) {
    throw Failure(GetLastError(), *opened.state, target);
  }
  SetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(stallMs_), target);
  ExchangeState& state = *opened.state;
  state.host = Wide(target.host);
  if (target.https && trust_) {
    // An issuer unknown to the system passes WinHTTP's check only to meet
    // the check made once the handshake is done (OnStatus).
    state.extraTrust = trust_->store.get();
    DWORD flags = 0;
    DWORD size = sizeof(flags);
    WinHttpQueryOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, &size);
    SetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, flags | SECURITY_FLAG_IGNORE_UNKNOWN_CA,
              target);
  }
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&state);
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)) ||
      WinHttpSetStatusCallback(handle, &OnStatus,
                               WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER |
                                   WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
                                   WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    throw Failure(GetLastError(), state, target);
  }
  return opened;
}

// Sends the request head (and announces `bodySize` bytes to follow); a
// server the certificate check refused fails it.
void WinHttpTransfer::Send(OpenedRequest& opened, const Target& target, uint64_t bodySize) {
  if (!WinHttpSendRequest(opened.handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(bodySize), 0) ||
      opened.state->closedHere) {
    throw Failure(opened.state->closedHere ? ERROR_WINHTTP_OPERATION_CANCELLED : GetLastError(),
                  *opened.state, target);
  }
}

// With the extra file in force, the server is first asked "OPTIONS *", a
// request that carries nothing of the caller's, and its certificate is
// checked on that exchange. A server that fails the check so never sees
// the request itself, even where closing the handle from the status
// callback does not keep WinHTTP from writing the request head (Wine's
// WinHTTP writes it all the same). The request then normally goes on the
// same connection, back in the session's pool; a new connection is checked
// again by the callback.
void WinHttpTransfer::Probe(HINTERNET connection, const Target& target) {
  OpenedRequest probe = OpenRequest(connection, target, "OPTIONS", "*");
  Send(probe, target, 0);
  if (!WinHttpReceiveResponse(probe.handle.get(), nullptr)) {
    throw Failure(GetLastError(), *probe.state, target);
  }
  // Read to its end (within a bound) so the connection can be used again.
  std::vector<char> piece(kPieceBytes);
  for (int pieces = 0; pieces < 16; ++pieces) {
    DWORD read = 0;
    if (!WinHttpReadData(probe.handle.get(), piece.data(), kPieceBytes, &read) || read == 0) {
      break;
    }
  }
}

Exchange WinHttpTransfer::SendOnce(const std::string& url, const std::string& method,
                                   const std::vector<Header>& headers, const Body* body,
                                   const Request& request) {
  Target target;
  target.where = UrlForMessage(url);
  const std::optional<UrlParts> parts = ParseUrl(url);
  if (!parts) {
    throw TransferError("Not an http or https address that can be sent: " + target.where,
                        TransferFailure::kRequest);
  }
  target.https = parts->scheme == "https";
  if (target.https && trust_ && !trust_->error.empty()) {
    throw TlsFailed(target.where, trust_->error);
  }
  const uint64_t bodySize = body != nullptr ? body->Size() : 0;
  if (bodySize > 0xffffffffull) {
    throw TransferError(
        "The request to " + target.where + " is larger than 4 GiB and cannot be sent",
        TransferFailure::kRequest);
  }
  // WinHTTP takes an IPv6 literal without its brackets.
  target.host = parts->host;
  if (target.host.size() > 2 && target.host.front() == '[') {
    target.host = target.host.substr(1, target.host.size() - 2);
  }
  target.proxy = ForScheme(DiscoverProxy(Wide(url.substr(0, url.find('#')))), parts->scheme);

  const InternetHandle connection(
      WinHttpConnect(SessionFor(target.proxy), Wide(target.host).c_str(), parts->port, 0));
  if (!connection) {
    throw Failure(GetLastError(), ExchangeState{}, target);
  }
  if (target.https && trust_) {
    Probe(connection.get(), target);
  }
  // The target as written, without the fragment; a query right after the
  // host goes after "/".
  std::string path = parts->path.substr(0, parts->path.find('#'));
  if (path.empty() || path.front() != '/') {
    path.insert(0, "/");
  }
  OpenedRequest opened = OpenRequest(connection.get(), target, method, path);
  HINTERNET handle = opened.handle.get();
  ExchangeState& state = *opened.state;

  // The request's own header fields after the transfer's; a body's length
  // is announced by WinHTTP from the total given to Send.
  const bool sendsBody = bodySize > 0 || method == "POST" || method == "PUT";
  std::string head;
  if (!request.userAgent.empty()) {
    head += "User-Agent: " + request.userAgent + "\r\n";
  }
  if (sendsBody && bodySize == 0) {
    head += "Content-Length: 0\r\n";
  }
  for (const auto& header : headers) {
    head += header.name + ": " + header.value + "\r\n";
  }
  if (!head.empty()) {
    const std::wstring wide = Wide(head);
    if (!WinHttpAddRequestHeaders(handle, wide.c_str(), static_cast<DWORD>(wide.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD)) {
      throw TransferError(
          "Cannot send the header fields to " + target.where + ": " + SystemMessage(GetLastError()),
          TransferFailure::kRequest);
    }
  }

  Send(opened, target, bodySize);
  if (bodySize > 0) {
    BodyReader reader(*body);
    std::vector<char> piece(kPieceBytes);
    for (;;) {
      size_t got = 0;
      try {
        got = reader.Read(piece.data(), piece.size());
      } catch (const platform::FileError& error) {
        // Closing the request drops the connection with the body cut short,
        // so the server never takes it for a whole request.
        opened.handle.reset();
        throw BodyFileFailed(target.where, error.what());
      }
      if (got == 0) {
        break;
      }
      for (size_t sent = 0; sent < got;) {
        DWORD written = 0;
        if (!WinHttpWriteData(handle, piece.data() + sent, static_cast<DWORD>(got - sent),
                              &written)) {
          throw Failure(GetLastError(), state, target);
        }
        sent += written;
      }
    }
  }
  if (!WinHttpReceiveResponse(handle, nullptr)) {
    throw Failure(GetLastError(), state, target);
  }

  Exchange exchange;
  Response& response = exchange.response;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    throw Failure(GetLastError(), state, target);
  }
  response.status = static_cast<long>(status);
  size = 0;
  WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      raw.resize(size / sizeof(wchar_t));
      response.headers = ParseHeaders(Narrow(raw));
    }
  }
  if (const Header* location = FindHeader(response.headers, "Location")) {
    exchange.location = location->value;
  }

  const std::optional<uint64_t> announced = ContentLength(response.headers);
  const uint64_t limit = request.maxBodyBytes;
  if (limit > 0 && announced && *announced > limit) {
    throw AnswerTooLarge(target.where, limit);  // refused before any of it arrives
  }
  std::vector<char> piece(kPieceBytes);
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(handle, piece.data(), kPieceBytes, &read)) {
      throw Failure(GetLastError(), state, target);
    }
    if (read == 0) {
      break;
    }
    if (limit > 0 && read > limit - response.body.size()) {
      throw AnswerTooLarge(target.where, limit);
    }
    response.body.append(piece.data(), read);
  }
  // WinHTTP ends a body the server cut short as if it were whole.
  const bool hasBody = method != "HEAD" && status != 204 && status != 304;
  if (hasBody && announced && response.body.size() < *announced) {
    throw BrokeOff(target.where, "the answer ended after " + std::to_string(response.body.size()) +
                                     " of " + std::to_string(*announced) + " bytes");
  }
  response.effectiveUrl = url;
  return exchange;
}

Response WinHttpTransfer::Perform(const Request& request) {
  CheckRequestCanBeSent(request);
  std::string url = request.url;
  std::string method = request.method;
  std::vector<Header> headers = request.headers;
  const Body* body = &request.body;
  for (int redirects = 0;; ++redirects) {
    Exchange exchange = SendOnce(url, method, headers, body, request);
    const long status = exchange.response.status;
    if (!request.followRedirects || !IsFollowedRedirect(status) || !exchange.location) {
      return std::move(exchange.response);
    }
    const std::string where = UrlForMessage(url);
    if (redirects == kMaxRedirects) {
      throw BrokeOff(where, "more than " + std::to_string(kMaxRedirects) + " redirects");
    }
    const std::optional<std::string> next = ResolveLocation(url, *exchange.location);
    if (!next || !ParseUrl(*next)) {
      throw TransferError("Cannot send to the address " + where + " redirects to",
                          TransferFailure::kRequest);
    }
    const std::string nextMethod = MethodAfterRedirect(status, method);
    if (nextMethod != method) {
      body = nullptr;  // the new method goes without the body
      std::erase_if(headers, [](const Header& header) {
        return util::EqualsIgnoreAsciiCase(header.name, "Content-Type");
      });
    }
    if (!SameOrigin(url, *next)) {
      // Credentials of one site never go on to another.
      std::erase_if(headers, [](const Header& header) {
        return util::EqualsIgnoreAsciiCase(header.name, "Authorization") ||
               util::EqualsIgnoreAsciiCase(header.name, "Cookie");
      });
    }
    method = nextMethod;
    url = *next;
  }
}

}  // namespace

std::unique_ptr<Transfer> MakeSystemTransfer(const TransferSettings& settings) {
  return std::make_unique<WinHttpTransfer>(settings);
}

}  // namespace quillbox::http
