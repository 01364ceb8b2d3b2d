/*
 * Plays the server's side of the OAuth 1.0 exchange that ends in an access token.
 * HandleTokenRequest serves both ends of it: a request without oauth_token gets temporary
 * credentials, Approve then attaches a verifier to them, and a second request bearing token and
 * verifier trades them for the final token, which AcceptsToken recognises from then on. The free
 * functions parse the query and rebuild the signature from its decoded parameters. Pending
 * credentials, used nonces, accepted tokens and issued secrets are shared state, which the methods
 * touch under one mutex.
 */
#include "standin/oauth.h"

#include <algorithm>
#include <charconv>

#include "standin/crypto.h"

namespace quillbox::standin {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string LowerHex(std::int64_t value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The protocol parameters RFC 5849 defines; each may occur once.
bool IsProtocolParameter(std::string_view name) {
  return name.starts_with("oauth_");
}

// The pointer leads into the caller's list and holds while that list is unchanged. A null result
// means absent; a parameter sent without a value is found as an empty string.
const std::string* Find(const OAuthParameters& parameters, std::string_view name) {
  for (const auto& [n, v] : parameters) {
    if (n == name) {
      return &v;
    }
  }
  return nullptr;
}

std::optional<std::int64_t> ParseTimestamp(std::string_view text) {
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

// The result goes into signatures that must match byte for byte, so the hex digits are upper case
// and a blank becomes %20, not '+'. The cast to unsigned char keeps bytes above 0x7f from giving a
// negative table index.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

std::optional<std::string> FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<OAuthParameters> ParseQuery(std::string_view rawQuery) {
  OAuthParameters parameters;
  std::size_t start = 0;
  // The <= lets an empty query pass through once and come out as an empty list, not a failure.
  // After the last pair, end equals the size and start moves one past it, which ends the loop.
  // Splitting comes before decoding, so an encoded %26 stays inside its value.
  while (start <= rawQuery.size()) {
    std::size_t end = rawQuery.find('&', start);
    if (end == std::string_view::npos) {
      end = rawQuery.size();
    }
    const std::string_view pair = rawQuery.substr(start, end - start);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      auto name = FormDecode(pair.substr(0, eq));
      auto value =
          FormDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
      if (!name || !value) {
        return std::nullopt;
      }
      parameters.emplace_back(std::move(*name), std::move(*value));
    }
    start = end + 1;
  }
  return parameters;
}

std::string SignatureBaseString(std::string_view method, std::string_view baseUrl,
                                const OAuthParameters& parameters) {
  std::vector<std::pair<std::string, std::string>> encoded;
  for (const auto& [name, value] : parameters) {
    if (name != "oauth_signature") {
      encoded.emplace_back(PercentEncode(name), PercentEncode(value));
    }
  }
  // Sorting follows encoding, as RFC 5849 requires, and pairs compare by name and then value, so
  // the order in the query does not matter. Example: b="x y" and a="1" give a=1&b=x%20y, which the
  // encoding below turns into a%3D1%26b%3Dx%2520y.
  std::sort(encoded.begin(), encoded.end());
  std::string normalised;
  for (const auto& [name, value] : encoded) {
    if (!normalised.empty()) {
      normalised.push_back('&');
    }
    normalised += name;
    normalised.push_back('=');
    normalised += value;
  }
  std::string base(method);
  base.push_back('&');
  base += PercentEncode(baseUrl);
  base.push_back('&');
  base += PercentEncode(normalised);
  return base;
}

std::string HmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret) {
  // The '&' is present even when a secret is empty, so a request for temporary credentials is
  // signed with the encoded consumer secret followed by a bare '&'.
  const std::string key = PercentEncode(consumerSecret) + "&" + PercentEncode(tokenSecret);
  return Base64(HmacSha1(key, baseString));
}

OAuthProvider::OAuthProvider(Settings settings) : settings_(std::move(settings)) {}

// The body carries the problem code alone; the detail goes into logNote.
OAuthProvider::Reply OAuthProvider::Refuse(int status, std::string_view problem,
                                           std::string_view detail) const {
  Reply reply;
  reply.status = status;
  reply.body = "oauth_problem=" + std::string(problem);
  reply.logNote = "refused (" + std::string(problem) + "): " + std::string(detail);
  return reply;
}

// The caller must hold mutex_. Nonces outlive the period in which their timestamp is accepted:
// with a window of 300 s and now at 10000, a timestamp must be at least 9700, while nonces are
// kept back to 9400. A replay thus meets either the nonce or the timestamp check.
void OAuthProvider::PruneLocked(std::int64_t nowSeconds) {
  const std::int64_t oldest = nowSeconds - 2 * kTimestampWindow.count();
  for (auto it = usedNonces_.begin(); it != usedNonces_.end();) {
    it = it->second < oldest ? usedNonces_.erase(it) : std::next(it);
  }
  const auto now = std::chrono::steady_clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->second.expires < now ? pending_.erase(it) : std::next(it);
  }
}

OAuthProvider::Reply OAuthProvider::HandleTokenRequest(std::string_view rawQuery,
                                                       const std::vector<std::string>& baseUrls) {
  const auto parsed = ParseQuery(rawQuery);
  if (!parsed) {
    return Refuse(400, "parameter_rejected", "malformed percent-encoding in the query");
  }
  const OAuthParameters& parameters = *parsed;
  {
    // Repeats are refused first because Find returns the first match; with each protocol name
    // unique, later lookups cannot pick the wrong copy. Other parameters may repeat, and each copy
    // is signed.
    std::set<std::string_view> seen;
    for (const auto& [name, value] : parameters) {
      if (IsProtocolParameter(name) && !seen.insert(name).second) {
        return Refuse(400, "parameter_rejected", "protocol parameter given twice: " + name);
      }
    }
  }

  const std::string* token = Find(parameters, "oauth_token");
  const bool temporaryRequest = token == nullptr;
  std::vector<std::string_view> required = {"oauth_consumer_key", "oauth_signature_method",
                                            "oauth_signature", "oauth_timestamp", "oauth_nonce"};
  if (temporaryRequest) {
    required.push_back("oauth_callback");
  } else {
    required.push_back("oauth_verifier");
  }
  // Once this loop has passed, the required names can be dereferenced from Find without a null
  // test, as the lines below do.
  for (const auto name : required) {
    if (Find(parameters, name) == nullptr) {
      return Refuse(400, "parameter_absent", "missing " + std::string(name));
    }
  }
  if (const std::string* version = Find(parameters, "oauth_version");
      version != nullptr && *version != "1.0") {
    return Refuse(400, "version_rejected", "oauth_version is not 1.0");
  }
  if (*Find(parameters, "oauth_signature_method") != "HMAC-SHA1") {
    return Refuse(400, "signature_method_rejected", "signature method is not HMAC-SHA1");
  }
  if (temporaryRequest) {
    const std::string& callback = *Find(parameters, "oauth_callback");
    if (callback != "oob" && !callback.starts_with("http://") &&
        !callback.starts_with("https://")) {
      return Refuse(400, "parameter_rejected",
                    "oauth_callback is neither an absolute http(s) address nor oob");
    }
  }
  // Checked before the comparison, since an empty key in the request would otherwise equal an
  // empty setting.
  if (settings_.consumerKey.empty() || settings_.consumerSecret.empty()) {
    return Refuse(401, "consumer_key_unknown", "no consumer key and secret configured");
  }
  if (!ConstantTimeEqual(*Find(parameters, "oauth_consumer_key"), settings_.consumerKey)) {
    return Refuse(401, "consumer_key_unknown", "unknown consumer key");
  }
  const std::int64_t now = NowSeconds();
  const auto timestamp = ParseTimestamp(*Find(parameters, "oauth_timestamp"));
  if (!timestamp || *timestamp < now - kTimestampWindow.count() ||
      *timestamp > now + kTimestampWindow.count()) {
    return Refuse(401, "timestamp_refused", "timestamp missing or more than 300 s off");
  }

  // Held until the return, so that finding the credentials, using up the nonce and issuing the
  // token are one step: once one request has traded a temporary token, a second finds it gone. The
  // lock also keeps the pending pointer valid meanwhile.
  std::lock_guard lock(mutex_);
  PruneLocked(now);
  std::string tokenSecret;
  Pending* pending = nullptr;
  if (!temporaryRequest) {
    const auto it = pending_.find(*token);
    if (it == pending_.end()) {
      return Refuse(401, "token_rejected", "unknown or expired temporary token");
    }
    pending = &it->second;
    tokenSecret = pending->secret;
  }

  const std::string& given = *Find(parameters, "oauth_signature");
  bool signatureGood = false;
  for (const auto& baseUrl : baseUrls) {
    const std::string expected = HmacSha1Signature(SignatureBaseString("GET", baseUrl, parameters),
                                                   settings_.consumerSecret, tokenSecret);
    // The comparison stands left of the || so that it runs for every base URL; one match among
    // them is enough.
    signatureGood = ConstantTimeEqual(given, expected) || signatureGood;
  }
  if (!signatureGood) {
    return Refuse(401, "signature_invalid", "signature does not match");
  }

  // Only a correctly signed request uses up its nonce, so forged requests
  // cannot block a client's next one.
  const std::string nonceKey = settings_.consumerKey + '\n' + (token ? *token : "") + '\n' +
                               std::to_string(*timestamp) + '\n' + *Find(parameters, "oauth_nonce");
  // emplace reports false when the key is already there, so test and record are one operation. The
  // nonce stays used when a later check refuses, so a client that asks before approval must sign
  // its next attempt with a new nonce or timestamp.
  if (!usedNonces_.emplace(nonceKey, *timestamp).second) {
    return Refuse(401, "nonce_used", "nonce and timestamp used before");
  }

  Reply reply;
  reply.status = 200;
  if (temporaryRequest) {
    const std::string temporaryToken = "qb-tmp-" + RandomHex(12);
    const std::string secret = RandomHex(16);
    pending_[temporaryToken] =
        Pending{secret, std::chrono::steady_clock::now() + kTemporaryLifetime, std::nullopt,
                *Find(parameters, "oauth_callback")};
    issuedSecrets_.push_back(secret);
    reply.body = "oauth_token=" + PercentEncode(temporaryToken) +
                 "&oauth_token_secret=" + PercentEncode(secret) + "&oauth_callback_confirmed=true";
    reply.logNote = "temporary credentials issued";
    return reply;
  }

  if (!pending->verifier) {
    return Refuse(401, "permission_unknown", "temporary credentials not yet authorised");
  }
  if (!ConstantTimeEqual(*Find(parameters, "oauth_verifier"), *pending->verifier)) {
    return Refuse(401, "verifier_invalid", "verifier does not match");
  }
  // Temporary credentials can be traded once. This erase leaves pending dangling, so nothing below
  // may use it; token points into the parsed query and stays valid. A wrong verifier returns
  // earlier and leaves the credentials in place for another try.
  pending_.erase(*token);

  const std::int64_t createdMs = NowMilliseconds();
  // The 64-bit first factor keeps the product from overflowing int: 365 days are 31536000000 ms.
  const std::int64_t expiresMs = createdMs + std::int64_t{365} * 24 * 3600 * 1000;
  const std::string authToken = "S=s1:U=" + LowerHex(kUserId) + ":E=" + LowerHex(expiresMs) +
                                ":C=" + LowerHex(createdMs) + ":P=1cd:A=" + settings_.consumerKey +
                                ":V=2:H=" + RandomHex(16);
  acceptedTokens_.insert(authToken);
  issuedSecrets_.push_back(authToken);
  reply.body = "oauth_token=" + PercentEncode(authToken) +
               "&oauth_token_secret=&edam_shard=s1&edam_userId=" + std::to_string(kUserId) +
               "&edam_expires=" + std::to_string(expiresMs) +
               "&edam_noteStoreUrl=" + PercentEncode(settings_.noteStoreUrl) +
               "&edam_webApiUrlPrefix=" + PercentEncode(settings_.webApiUrlPrefix);
  reply.logNote = "token credentials issued";
  return reply;
}

std::optional<OAuthProvider::Approval> OAuthProvider::Approve(const std::string& temporaryToken) {
  std::lock_guard lock(mutex_);
  PruneLocked(NowSeconds());
  const auto it = pending_.find(temporaryToken);
  if (it == pending_.end()) {
    return std::nullopt;
  }
  // A repeated approval returns the verifier made the first time, so one already handed out stays
  // good and is recorded as a secret once.
  if (!it->second.verifier) {
    it->second.verifier = RandomHex(16);
    issuedSecrets_.push_back(*it->second.verifier);
  }
  return Approval{*it->second.verifier, it->second.callback};
}

std::vector<std::string> OAuthProvider::IssuedSecrets() const {
  std::lock_guard lock(mutex_);
  return issuedSecrets_;
}

// Not const, because it drops expired entries first, so an expired token counts as not pending.
bool OAuthProvider::IsPending(const std::string& temporaryToken) {
  std::lock_guard lock(mutex_);
  PruneLocked(NowSeconds());
  return pending_.contains(temporaryToken);
}

// A token added this way is accepted like an issued one but is not listed by IssuedSecrets.
void OAuthProvider::AcceptToken(std::string token) {
  std::lock_guard lock(mutex_);
  acceptedTokens_.insert(std::move(token));
}

bool OAuthProvider::AcceptsToken(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return !token.empty() && acceptedTokens_.find(token) != acceptedTokens_.end();
}

}  // namespace quillbox::standin
