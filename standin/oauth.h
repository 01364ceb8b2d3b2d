// The stand-in's OAuth 1.0a provider (RFC 5849) for the two token
// requests of a three-legged sign-in, and the set of authentication tokens
// the UserStore and NoteStore accept.
//
// It checks every request from the raw query the client sent, with its own
// percent-decoding, normalisation and HMAC-SHA1, so a client's signing
// mistakes show up as refusals here instead of being shared.
//
// Thread rules: every member may be called from any thread; the state
// (pending temporary credentials, used nonces, accepted tokens) is guarded
// by one mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillbox::standin {

// RFC 3986 percent-encoding as RFC 5849 section 3.6 uses it: unreserved
// characters stay, every other byte becomes %XX with upper-case digits.
std::string PercentEncode(std::string_view text);

// Decodes a query name or value (application/x-www-form-urlencoded: %XX
// and '+' for a space). Gives nothing for a '%' not followed by two hex
// digits.
std::optional<std::string> FormDecode(std::string_view text);

using OAuthParameters = std::vector<std::pair<std::string, std::string>>;

// Splits a raw query into decoded name/value pairs, in order; gives nothing
// when an escape is malformed.
std::optional<OAuthParameters> ParseQuery(std::string_view rawQuery);

// The signature base string of RFC 5849 section 3.4.1: method, encoded
// base URL and the normalised parameters (all but oauth_signature, each
// name and value encoded, sorted by name then value).
std::string SignatureBaseString(std::string_view method, std::string_view baseUrl,
                                const OAuthParameters& parameters);

// Base64 of HMAC-SHA1 over `baseString` under encode(consumer secret) "&"
// encode(token secret).
std::string HmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret);

class OAuthProvider {
 public:
  struct Settings {
    std::string consumerKey;
    std::string consumerSecret;
    std::string noteStoreUrl;     // sent as edam_noteStoreUrl
    std::string webApiUrlPrefix;  // sent as edam_webApiUrlPrefix
  };

  // The answer to GET /oauth: an HTTP status, the body and a line for the
  // log that holds no secret.
  struct Reply {
    int status = 0;
    std::string body;
    std::string logNote;
  };

  explicit OAuthProvider(Settings settings);

  // Answers a temporary-credentials or token-credentials request. `baseUrls`
  // are the base URLs (scheme, authority, path) under which the client may
  // have signed; the signature counts when it matches one of them.
  Reply HandleTokenRequest(std::string_view rawQuery, const std::vector<std::string>& baseUrls);

  struct Approval {
    std::string verifier;
    std::string callback;  // as the temporary-credentials request registered it, decoded
  };

  // The authorisation step: marks the temporary credentials as approved and
  // gives their verifier and callback, or nothing when the token is unknown
  // or expired.
  std::optional<Approval> Approve(const std::string& temporaryToken);
  bool IsPending(const std::string& temporaryToken);

  // Authentication tokens for the UserStore and NoteStore: those given on
  // the command line and those issued by the sign-in.
  void AcceptToken(std::string token);
  bool AcceptsToken(std::string_view token) const;

  // Every secret issued so far (temporary token secrets, verifiers,
  // authentication tokens), so a test can check that none of them leaked
  // from a client.
  std::vector<std::string> IssuedSecrets() const;

  static constexpr std::int64_t kUserId = 1234567;
  static constexpr std::chrono::seconds kTimestampWindow{300};
  static constexpr std::chrono::seconds kTemporaryLifetime{900};

 private:
  struct Pending {
    std::string secret;
    std::chrono::steady_clock::time_point expires;
    std::optional<std::string> verifier;
    std::string callback;
  };

  Reply Refuse(int status, std::string_view problem, std::string_view detail) const;
  void PruneLocked(std::int64_t nowSeconds);

  const Settings settings_;
  mutable std::mutex mutex_;
  std::map<std::string, Pending> pending_;
  std::map<std::string, std::int64_t> usedNonces_;  // key -> timestamp
  std::set<std::string, std::less<>> acceptedTokens_;
  std::vector<std::string> issuedSecrets_;
};

}  // namespace quillbox::standin
