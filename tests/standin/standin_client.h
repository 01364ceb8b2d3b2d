// Test-side tools for driving the built stand-in over the wire: starting
// it as a child process on loopback, an OAuth 1.0a signer written apart
// from the stand-in's own, Thrift calls and replies encoded and decoded
// with the Apache Thrift library, and a raw HTTP exchange that shows
// exactly what came back before the connection closed.
// Thread rules: one object per test; the raw exchange may run on its own
// thread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace quillbox::test {

// The consumer credentials every test stand-in is started with.
inline constexpr char kConsumerKey[] = "quilltest";
inline constexpr char kConsumerSecret[] = "9f3c1a7e5b2d8c40";
inline constexpr char kTestToken[] = "S=s1:U=1:E=1:C=1:P=1:A=quilltest:V=2:H=testtoken";

class StandIn {
 public:
  // Starts the program with `extraArgs` and `--token kTestToken`, and
  // waits (bounded) for its first line. With `withDataFlag` its notes go to
  // a fresh folder given by --data; without, TMPDIR points into that
  // folder so the stand-in's own default lands there too.
  explicit StandIn(std::vector<std::string> extraArgs = {}, bool withDataFlag = true);
  ~StandIn();

  bool Started() const { return port_ > 0; }
  const std::string& BaseUrl() const { return baseUrl_; }
  int Port() const { return port_; }
  pid_t Pid() const { return child_->Pid(); }
  const std::filesystem::path& DataDir() const { return dir_.Path(); }

  // A client with bounded waits; for https it trusts `caFile`.
  std::unique_ptr<httplib::Client> Client() const;

  // Ends it with `signal` (SIGTERM by default); gives the exit status
  // (nothing when it did not end in time) and leaves its standard error in
  // Stderr().
  std::optional<int> Stop(std::chrono::milliseconds limit = std::chrono::seconds(15),
                          int signal = SIGTERM);
  const std::string& Stderr() const { return child_->Stderr(); }

 private:
  TempDir dir_;
  std::string caFile_;
  std::unique_ptr<ChildProcess> child_;
  std::string baseUrl_;
  int port_ = 0;
  bool stopped_ = false;
};

// ---- OAuth, written from RFC 5849 independently of the stand-in ----

std::string OAuthEncode(std::string_view text);
std::string HmacSha1(std::string_view key, std::string_view message);
std::string Base64(std::string_view bytes);
std::string SignatureBase(std::string_view method, std::string_view baseUrl,
                          const std::vector<std::pair<std::string, std::string>>& parameters);
std::string Signature(std::string_view base, std::string_view consumerSecret,
                      std::string_view tokenSecret);

// The query of a signed GET to `baseUrl`: `parameters` (decoded values)
// plus oauth_signature, every name and value encoded.
std::string SignedQuery(std::string_view baseUrl,
                        const std::vector<std::pair<std::string, std::string>>& parameters,
                        std::string_view consumerSecret, std::string_view tokenSecret);

// The usual parameters of a request signed now: consumer key, a fresh
// nonce, HMAC-SHA1, the current timestamp.
std::vector<std::pair<std::string, std::string>> FreshOAuthParameters(
    std::string_view consumerKey = kConsumerKey);

// Splits an x-www-form-urlencoded body into decoded pairs.
std::vector<std::pair<std::string, std::string>> ParseForm(std::string_view body);
std::string FormValue(const std::vector<std::pair<std::string, std::string>>& form,
                      std::string_view name);

// ---- Thrift ----

std::string Md5Raw(std::string_view bytes);
std::string HexOf(std::string_view bytes);

// A call whose argument struct holds only the token (field 1).
std::string EncodeTokenCall(const std::string& method, const std::string& token,
                            std::int32_t seqid = 0);

struct ResourceSpec {
  std::string body = {};
  std::string mime = "application/pdf";
  std::optional<std::string> fileName = std::string("scan.pdf");
  std::optional<std::string> bodyHash = std::nullopt;  // raw bytes; default MD5 of body
  std::optional<std::int32_t> size = std::nullopt;     // default body length
  bool sendBody = true;
  bool sendHash = true;
};

struct NoteSpec {
  std::optional<std::string> title = std::string("scan");
  std::optional<std::string> content = std::nullopt;  // default: ENML naming every resource
  std::optional<std::string> notebookGuid = std::nullopt;
  std::vector<ResourceSpec> resources = {};
};

// The ENML a client writes for these resources.
std::string EnmlFor(const std::vector<ResourceSpec>& resources);
std::string EncodeCreateNote(const std::string& token, const NoteSpec& note,
                             std::int32_t seqid = 0);

struct EdamError {
  std::int32_t errorCode = 0;
  std::string text;  // parameter (user exception) or message (system exception)
};

struct NotebookSeen {
  std::string guid;
  std::string name;
  bool isDefault = false;
};

struct CreatedNoteSeen {
  std::string guid;
  std::string title;
  std::string notebookGuid;
  std::int64_t created = 0;
  std::size_t resourceCount = 0;
};

struct ThriftReply {
  int httpStatus = 0;
  std::int32_t messageType = 0;
  std::string name;
  std::int32_t seqid = -1;
  std::optional<std::string> stringResult;
  std::optional<std::vector<NotebookSeen>> notebooks;
  std::optional<CreatedNoteSeen> note;
  std::optional<EdamError> userException;
  std::optional<EdamError> systemException;
  std::optional<std::pair<std::string, std::string>> notFound;  // identifier, key
  std::optional<EdamError> applicationException;                // type, message
};

// Posts `body` to `path` and decodes a 200 reply; any other status leaves
// only httpStatus set. httpStatus is 0 when no whole reply arrived.
ThriftReply PostThrift(httplib::Client& client, const std::string& path, const std::string& body);

// ---- raw HTTP ----

struct RawResult {
  std::string bytes;    // everything received
  bool closed = false;  // the server closed the connection (not our time limit)
};

// Sends `request` as it stands to 127.0.0.1:port and reads until the
// server closes or `limit` passes.
RawResult RawExchange(int port, const std::string& request,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));
RawResult RawPost(int port, const std::string& path, const std::string& body,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

// ---- in a real browser ----

// Runs Debian's chromium headless on `url` with `action` (--dump-dom or
// --screenshot=FILE), in the fresh profile `profile`, bounded in time.
RunResult RunChromium(const std::string& url, const std::string& action,
                      const std::filesystem::path& profile);

}  // namespace quillbox::test
