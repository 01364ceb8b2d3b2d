// OAuth 1.0a request signing with HMAC-SHA1 (RFC 5849) for the sign-in's
// two token requests: a request template (a complete request URL whose
// query carries placeholder values) becomes a signed request URL. Every
// request is a GET whose OAuth parameters travel in the query.
//
// Values in a RequestParameterMap are held in the form in which they travel
// in a URL (already percent-encoded where needed), never decoded.
//
// The clock and the random source are passed in (SigningSources), so tests
// can fix the timestamp and the nonce. Pure functions otherwise; any thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/text.h"

namespace quillbox::signin {

// Name to value, ordered by name in code-unit order; names unique.
using RequestParameterMap = std::map<WideString, WideString>;

// Where a signing takes its time and its nonce from.
struct SigningSources {
  platform::Clock* clock = &platform::SystemClock();
  platform::RandomSource* random = &platform::SystemRandom();
};

// RFC 5849 section 3.6: the text's UTF-8 octets, ASCII letters, digits and
// "-._~" as they are, every other octet as %XX with upper-case digits.
WideString PercentEncode(WideView text);

// Each '%' and the two hexadecimal digits after it become the byte they
// spell; a '%' not followed by two hexadecimal digits stays as it is. '+'
// is not a space.
std::string PercentDecode(std::string_view text);

// RFC 4648 Base64 with '=' padding and no line breaks.
std::string Base64Encode(const void* data, std::size_t length);

// The 20 raw bytes of HMAC-SHA1 of `message` under `key`, or an empty text
// when the platform's digest fails.
std::string HmacSha1(std::string_view key, std::string_view message);

// The clock's seconds as an unsigned 32-bit decimal number.
WideString MakeTimestamp(platform::Clock& clock);

// 32 lower-case hexadecimal digits from 16 strong random bytes, so no two
// requests share a nonce. Throws std::runtime_error when the random source
// fails: a request without a fresh nonce is never sent.
WideString MakeNonce(platform::RandomSource& random);

// A query (the text after '?') into name/value pairs split at '&' and the
// first '='; a later pair replaces an earlier one of the same name, a pair
// without '=' gives an entry whose name and value are both the pair.
// Nothing is decoded.
RequestParameterMap ParseQueryParameters(WideView query);

// "name=value" for every entry as stored, sorted in code-unit order (so
// oauth_signature= comes before oauth_signature_method=), joined with '&'.
WideString NormalizeParameters(const RequestParameterMap& parameters);

// method "&" encode(base URL) "&" encode(normalised parameters).
WideString BuildSignatureBase(WideView requestMethod, WideView baseUrl, WideView normalized);

// The oauth_signature value, percent-encoded for the URL: Base64 of
// HMAC-SHA1 of the base string under encode(consumer secret) "&"
// encode(token secret), where the '&' is left out when the consumer secret
// is empty and the token secret part when the token secret is empty.
WideString ComputeSignature(WideView signatureBase, WideView consumerSecret, WideView tokenSecret);

struct SignatureInput {
  WideString signatureMethod = u"HMAC-SHA1";
  WideString baseUrl;  // scheme, host and path, no query
  WideString requestMethod = u"GET";
  WideString consumerKey;
  WideString consumerSecret;
  WideString token;        // may be empty
  WideString tokenSecret;  // may be empty
  WideString verifier;     // may be empty
};

// The signed parameters: of the template's names only oauth_timestamp,
// oauth_nonce, oauth_signature_method, oauth_consumer_key (each given its
// new value) and oauth_callback (its value unchanged) survive; every other
// name, oauth_version and a stale oauth_signature among them, is dropped.
// oauth_token and oauth_verifier are added when not empty, then
// oauth_signature. Throws std::runtime_error when no nonce can be made.
RequestParameterMap SignParameters(const SignatureInput& input,
                                   const RequestParameterMap& templateParameters,
                                   const SigningSources& sources);

// The template URL signed as a GET with HMAC-SHA1: its base URL, '?' and
// the normalised signed parameters; empty when the URL does not split.
// Throws std::runtime_error when no nonce can be made.
WideString SignRequestUrl(WideView templateUrl, WideView consumerKey, WideView consumerSecret,
                          WideView token, WideView tokenSecret, WideView verifier,
                          const SigningSources& sources);

}  // namespace quillbox::signin
