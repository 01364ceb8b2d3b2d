/*
 * Turns a template URL and a set of credentials into a signed GET URL. SignRequestUrl takes the
 * template apart and SignParameters swaps in the real values. NormalizeParameters then runs twice:
 * first without the signature, to form the text that is signed, and again with it, to form the
 * query that is sent. Parameter values stay in URL form throughout, so building the signature base
 * encodes them a second time. The functions keep no state between calls.
 */
#include "signin/oauth_signing.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "http/http_client.h"
#include "platform/hashing.h"
#include "util/ascii.h"

namespace quillbox::signin {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Gives -1 for a character that is no hexadecimal digit, which lets PercentDecode tell it from the
// digit 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

WideString PercentEncode(WideView text) {
  const std::string octets = ToUtf8(text);
  WideString out;
  out.reserve(octets.size());
  for (const char ch : octets) {
    // Where char is signed, an octet above 0x7F would be negative and the shift below would index
    // outside kHexDigits. As unsigned, 0xC3 gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(u'%');
      out.push_back(static_cast<char16_t>(kHexDigits[c >> 4]));
      out.push_back(static_cast<char16_t>(kHexDigits[c & 0x0f]));
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, while the '%' of
    // "a%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits, and the decoded byte is not looked at again, so "%2541" becomes
        // "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string Base64Encode(const void* data, std::size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  // Every started group of three bytes takes four characters: a 20-byte digest needs 22 / 3 * 4 =
  // 28.
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t group =
        (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 0x3f]);
    out.push_back(kAlphabet[(group >> 12) & 0x3f]);
    out.push_back(kAlphabet[(group >> 6) & 0x3f]);
    out.push_back(kAlphabet[group & 0x3f]);
  }
  // One or two bytes are left over; the missing ones count as zero bits and '=' marks their
  // places. The single byte 0x4D gives indexes 19 and 16, so "TQ==".
  if (const std::size_t rest = length - i; rest > 0) {
    const uint32_t group =
        (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out.push_back(kAlphabet[(group >> 18) & 0x3f]);
    out.push_back(kAlphabet[(group >> 12) & 0x3f]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=');
    out.push_back('=');
  }
  return out;
}

std::string HmacSha1(std::string_view key, std::string_view message) {
  return platform::HmacSha1(key, message);
}

WideString MakeTimestamp(platform::Clock& clock) {
  return Ascii(std::to_string(static_cast<uint32_t>(clock.NowSeconds())));
}

WideString MakeNonce(platform::RandomSource& random) {
  unsigned char bytes[16];
  // The exception passes through SignRequestUrl and is turned into a failed sign-in by RunSignIn.
  if (!random.Fill(bytes, sizeof bytes)) {
    throw std::runtime_error("no random bytes for a request nonce");
  }
  const std::string hex = util::LowerHex(bytes);
  return WideString(hex.begin(), hex.end());
}

RequestParameterMap ParseQueryParameters(WideView query) {
  RequestParameterMap parameters;
  while (true) {
    // An empty query still makes one pass and yields one entry with an empty name, which
    // SignParameters then drops.
    const std::size_t amp = query.find(u'&');
    const WideView pair = query.substr(0, amp);
    const std::size_t eq = pair.find(u'=');
    if (eq == WideView::npos) {
      parameters[WideString(pair)] = WideString(pair);
    } else {
      parameters[WideString(pair.substr(0, eq))] = WideString(pair.substr(eq + 1));
    }
    if (amp == WideView::npos) {
      break;
    }
    query.remove_prefix(amp + 1);
  }
  return parameters;
}

WideString NormalizeParameters(const RequestParameterMap& parameters) {
  std::vector<WideString> pairs;
  pairs.reserve(parameters.size());
  for (const auto& [name, value] : parameters) {
    // Joined without encoding, as the values are already in URL form. BuildSignatureBase encodes
    // the joined text as a whole, so a "%3A" in the callback appears there as "%253A".
    pairs.push_back(name + u'=' + value);
  }
  std::sort(pairs.begin(), pairs.end());
  WideString joined;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) {
      joined.push_back(u'&');
    }
    joined += pairs[i];
  }
  return joined;
}

WideString BuildSignatureBase(WideView requestMethod, WideView baseUrl, WideView normalized) {
  WideString base(requestMethod);
  base.push_back(u'&');
  // Encoding turns an '&' inside the URL or the parameters into "%26", so the two literal '&'
  // remain the only separators in the base string.
  base += PercentEncode(baseUrl);
  base.push_back(u'&');
  base += PercentEncode(normalized);
  return base;
}

WideString ComputeSignature(WideView signatureBase, WideView consumerSecret, WideView tokenSecret) {
  WideString key = PercentEncode(consumerSecret);
  // The '&' stays even when no token secret follows: consumer secret "c" alone gives the key "c&",
  // and with token secret "t" it gives "c&t".
  if (!key.empty()) {
    key.push_back(u'&');
  }
  key += PercentEncode(tokenSecret);
  const std::string digest = HmacSha1(ToUtf8(key), ToUtf8(signatureBase));
  // Base64 may contain '+', '/' and '=', which have meanings of their own in a query, so the
  // result is encoded here and can be stored like the other values.
  return PercentEncode(Ascii(Base64Encode(digest.data(), digest.size())));
}

RequestParameterMap SignParameters(const SignatureInput& input,
                                   const RequestParameterMap& templateParameters,
                                   const SigningSources& sources) {
  // Both source pointers are dereferenced without a test, so a caller that replaces the defaults
  // must supply valid objects.
  const WideString timestamp = MakeTimestamp(*sources.clock);
  const WideString nonce = MakeNonce(*sources.random);
  RequestParameterMap signedParameters;
  for (const auto& [name, value] : templateParameters) {
    if (name == u"oauth_timestamp") {
      signedParameters[name] = timestamp;
    } else if (name == u"oauth_nonce") {
      signedParameters[name] = nonce;
    } else if (name == u"oauth_signature_method") {
      // Only the announced name comes from the input; ComputeSignature uses HMAC-SHA1 whatever it
      // says.
      signedParameters[name] = input.signatureMethod;
    } else if (name == u"oauth_consumer_key") {
      signedParameters[name] = input.consumerKey;
    } else if (name == u"oauth_callback") {
      signedParameters[name] = value;
    }
  }
  // The template's own oauth_token was dropped by the loop above, so a placeholder can never be
  // sent in place of a missing token.
  if (!input.token.empty()) {
    signedParameters[u"oauth_token"] = input.token;
  }
  if (!input.verifier.empty()) {
    signedParameters[u"oauth_verifier"] = input.verifier;
  }
  // Everything to be signed must be in the map by now. The signature is added only afterwards,
  // because it cannot be part of the text it is computed from.
  const WideString base =
      BuildSignatureBase(input.requestMethod, input.baseUrl, NormalizeParameters(signedParameters));
  signedParameters[u"oauth_signature"] =
      ComputeSignature(base, input.consumerSecret, input.tokenSecret);
  return signedParameters;
}

WideString SignRequestUrl(WideView templateUrl, WideView consumerKey, WideView consumerSecret,
                          WideView token, WideView tokenSecret, WideView verifier,
                          const SigningSources& sources) {
  WideString host;
  uint16_t port = 0;
  WideString path;
  // The split serves only to reject a malformed URL; host, port and path are not used further.
  if (!http::HttpClient::SplitUrl(templateUrl, host, port, path)) {
    return {};
  }
  const std::size_t question = templateUrl.find(u'?');
  SignatureInput input;
  // Without a '?' the position is npos and the whole template becomes the base URL.
  input.baseUrl = WideString(templateUrl.substr(0, question));
  input.consumerKey = WideString(consumerKey);
  input.consumerSecret = WideString(consumerSecret);
  input.token = WideString(token);
  input.tokenSecret = WideString(tokenSecret);
  input.verifier = WideString(verifier);
  const WideView query = question == WideView::npos ? WideView() : templateUrl.substr(question + 1);
  const RequestParameterMap signedParameters =
      SignParameters(input, ParseQueryParameters(query), sources);
  // The signed values are sent exactly as they were signed; changing or re-encoding one here would
  // make the signature no longer match.
  return input.baseUrl + u'?' + NormalizeParameters(signedParameters);
}

}  // namespace quillbox::signin
