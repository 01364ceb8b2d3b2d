// Request signing and its text helpers, checked against published values
// and against the tests' own signer (written apart from the plug-in's).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes.h"
#include "signin/oauth_signing.h"
#include "standin_client.h"
#include "support/process.h"
#include "support/texts.h"

namespace quillbox::test {
namespace {

using signin::RequestParameterMap;

// Brings wide results into UTF-8, so they compare with plain literals and a failed expectation
// prints readable text.
std::string Narrow(WideView text) {
  return ToUtf8(text);
}

// The lengths cover each remainder modulo three: one byte left over gives two characters and two
// pad signs, two left over give three and one, none gives no padding.
TEST(Base64Test, PadsToWholeGroups) {
  struct Case {
    std::string bytes;
    std::string encoded;
  };
  // The bytes ff fe 00 split into the six-bit values 63, 63, 56 and 0, hence "//4A". Explicit
  // lengths keep zero bytes that a plain literal would end at. Twenty bytes is the size of a SHA-1
  // digest, so that case has the shape of a real signature: 28 characters with one pad sign.
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\x00", 3), "//4A"},
      {std::string(20, '\0'), "AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin::Base64Encode(c.bytes.data(), c.bytes.size()), c.encoded) << c.encoded;
  }
}

// Octets are those of the UTF-8 form, not the UTF-16 units: U+00E9 is one unit but gives two
// escapes, U+20AC gives three. Encoding is not idempotent, as "%3A" becomes "%253A", so a caller
// has to know how often a value has been encoded already.
TEST(PercentEncodingTest, EncodesEveryOctetButTheUnreservedOnes) {
  struct Case {
    WideString text;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {u"AZaz09-._~", "AZaz09-._~"},
      {u" ", "%20"},
      {u"\u00e9", "%C3%A9"},
      {u"%3A", "%253A"},
      {u"=&/+:?", "%3D%26%2F%2B%3A%3F"},
      {u"\u20ac", "%E2%82%AC"},
      {WideString(1, u'\0'), "%00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(signin::PercentEncode(c.text)), c.encoded) << c.encoded;
  }
}

// A plus sign stays a plus sign, unlike in form decoding, and hex digits may be of either case.
TEST(PercentEncodingTest, DecodesEscapesOnly) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  // A percent sign without two hex digits after it is copied alone and reading goes on at the very
  // next character. In "%%41" the first sign is followed by "%4", so it stays, and the "%41" after
  // it still becomes "A".
  const std::vector<Case> cases = {
      {"a%3Db%26c%2Fd", "a=b&c/d"},
      {"a+b", "a+b"},
      {"%c3%A9", "\xc3\xa9"},
      {"%00x", std::string("\0x", 2)},
      // An escape that is not one stays as it is.
      {"%", "%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"100%", "100%"},
      {"%%41", "%A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin::PercentDecode(c.text), c.decoded) << c.text;
  }
}

// The parser decodes nothing: "%3D" comes out as "%3D", so values are still in their encoded form
// for whoever uses the map.
TEST(QueryParsingTest, SplitsAtAmpersandAndTheFirstEquals) {
  struct Case {
    WideString query;
    RequestParameterMap expected;
  };
  // A repeated name keeps its last value, and a word without an equals sign becomes its own value.
  // Empty pieces count too: an empty query and a trailing ampersand each give a pair with empty
  // name and empty value, so the map is never empty here.
  const std::vector<Case> cases = {
      {u"a=1&b=2&a=3", {{u"a", u"3"}, {u"b", u"2"}}},
      {u"word", {{u"word", u"word"}}},
      {u"", {{u"", u""}}},
      {u"a=b=c", {{u"a", u"b=c"}}},
      {u"a=&=b", {{u"a", u""}, {u"", u"b"}}},
      {u"a=%3D&b", {{u"a", u"%3D"}, {u"b", u"b"}}},
      {u"a=1&", {{u"a", u"1"}, {u"", u""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin::ParseQueryParameters(c.query), c.expected) << Narrow(c.query);
  }
}

// After the shared "oauth_signature" the next characters decide: "=" (0x3D) sorts before "_"
// (0x5F).
TEST(NormalizationTest, SortsThePairTextsSoTheSignatureComesBeforeItsMethod) {
  const RequestParameterMap parameters = {{u"oauth_signature_method", u"HMAC-SHA1"},
                                          {u"oauth_signature", u"S"},
                                          {u"b", u"2"},
                                          {u"a", u"%20"}};
  // The value "%20" passes through unchanged, so values must be encoded before they get here. The
  // signature is not filtered out either; a caller building a base string has to leave it out of
  // the map.
  EXPECT_EQ(Narrow(signin::NormalizeParameters(parameters)),
            "a=%20&b=2&oauth_signature=S&oauth_signature_method=HMAC-SHA1");
  EXPECT_EQ(Narrow(signin::NormalizeParameters({})), "");
}

// The keys are 20, 4 and 80 bytes long. HMAC-SHA1 works on 64-byte blocks: shorter keys are padded
// with zeros, while the 80-byte one is first hashed down to 20 bytes, which is a separate path
// through the code. The digests are raw bytes, so they are compared as hex.
TEST(HmacTest, ReproducesRfc2202) {
  EXPECT_EQ(HexOf(signin::HmacSha1(std::string(20, '\x0b'), "Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(HexOf(signin::HmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  // Test case 6: a key longer than the block size.
  EXPECT_EQ(HexOf(signin::HmacSha1(std::string(80, '\xaa'),
                                   "Test Using Larger Than Block-Size Key - Hash Key First")),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
}

TEST(SignatureTest, KeyJoinsTheEncodedSecretsAsTheProtocolSays) {
  const std::string base = "GET&http%3A%2F%2Fh%2Foauth&a%3D1";
  struct Case {
    WideString consumerSecret;
    WideString tokenSecret;
    std::string key;
  };
  // Each secret is encoded before the join, so an ampersand inside one cannot pass for the
  // separator: "c s" and "t&s" give "c%20s&t%26s". With a consumer secret and no token secret, as
  // in the temporary-credentials request, the separator stays at the end.
  const std::vector<Case> cases = {
      {u"cs", u"", "cs&"},     {u"", u"ts", "ts"},
      {u"cs", u"ts", "cs&ts"}, {u"c s", u"t&s", "c%20s&t%26s"},
      {u"", u"", ""},
  };
  for (const auto& c : cases) {
    // The digest goes to Base64 and then through percent-encoding, because Base64 may contain "+",
    // "/" and "=". ComputeSignature therefore returns text ready for a URL, and encoding it again
    // would spoil it.
    const std::string expected = OAuthEncode(Base64(HmacSha1(c.key, base)));
    EXPECT_EQ(Narrow(signin::ComputeSignature(Ascii(base), c.consumerSecret, c.tokenSecret)),
              expected)
        << c.key;
  }
}

TEST(SignatureTest, ReproducesThePublishedExample) {
  // The protocol's photos.example.net example, as a ready base string.
  const WideString base =
      u"GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_"
      u"key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%"
      u"3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_"
      u"version%3D1.0%26size%3Doriginal";
  // The escapes %2B, %2F and %3D are the plus, slashes and pad sign of the Base64 text.
  EXPECT_EQ(Narrow(signin::ComputeSignature(base, u"kd94hf93k423kf44", u"pfkkdhi9sl3r4s00")),
            "tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D");
  // Listed out of order on purpose of the check below: normalizing has to put "file" first and
  // "size" last to match the base string.
  const RequestParameterMap parameters = {{u"file", u"vacation.jpg"},
                                          {u"size", u"original"},
                                          {u"oauth_consumer_key", u"dpf43f3p2l4k3l03"},
                                          {u"oauth_token", u"nnpp935s01sl7vtp"},
                                          {u"oauth_signature_method", u"HMAC-SHA1"},
                                          {u"oauth_timestamp", u"1191242096"},
                                          {u"oauth_nonce", u"kllo9940pd9333jh"},
                                          {u"oauth_version", u"1.0"}};
  // The URL and the normalized text are each encoded as a whole and joined to the method with bare
  // ampersands, so "file=vacation.jpg&" turns into "file%3Dvacation.jpg%26". With the check above,
  // this covers the way from parameters to signature.
  EXPECT_EQ(signin::BuildSignatureBase(u"GET", u"http://photos.example.net/photos",
                                       signin::NormalizeParameters(parameters)),
            base);
}

class SignRequestUrlTest : public ::testing::Test {
 protected:
  // The signed URL's query as decoded pairs, by the tests' own parser.
  static std::vector<std::pair<std::string, std::string>> Query(const WideString& url) {
    const std::string text = Narrow(url);
    // Without a question mark find returns npos, and npos + 1 wraps to 0, so the whole text is
    // parsed instead of substr throwing.
    return ParseForm(text.substr(text.find('?') + 1));
  }

  // A fixed time and a countable byte sequence make the timestamp and nonce predictable. The
  // sources hold only pointers to these two members, so all three have to live together.
  FixedClock clock_{1700000000};
  CountingRandom random_;
  signin::SigningSources sources_{&clock_, &random_};
};

TEST_F(SignRequestUrlTest, TemporaryRequestKeepsOnlyWhatTheProtocolNeeds) {
  // The callback is itself a URL with its own "?" and "=", so it has to be encoded before it goes
  // into the query of the template.
  const WideString callback = signin::PercentEncode(u"https://h.test/Home.action?action=x");
  // The template decides which parameters are wanted, the arguments and sources supply their
  // values. Of the template's own values only the callback survives; "other" and the version are
  // dropped.
  const WideString url = signin::SignRequestUrl(
      u"https://h.test/oauth?oauth_consumer_key=k&oauth_signature=stale&oauth_signature_method=m&"
      u"oauth_timestamp=1&oauth_nonce=2&oauth_version=1.0&oauth_callback=" +
          callback + u"&other=1",
      u"key", u"secret", u"", u"", u"", sources_);
  const std::string text = Narrow(url);
  ASSERT_THAT(text, ::testing::StartsWith("https://h.test/oauth?"));
  // Sorted, each value encoded exactly once, no version, one fresh signature.
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        "https://h.test/oauth\\?oauth_callback=https%3A%2F%2Fh.test%2FHome.action%"
                        "3Faction%3Dx&oauth_consumer_key=key&oauth_nonce="
                        "000102030405060708090a0b0c0d0e0f&oauth_signature=[A-Za-z0-9%]+&oauth_"
                        "signature_method=HMAC-SHA1&oauth_timestamp=1700000000"));
  EXPECT_EQ(text.find("stale"), std::string::npos);

  // The signature the tests' own signer computes over the decoded values:
  // the callback is encoded a second time inside the base string.
  auto parameters = Query(url);
  const std::string given = FormValue(parameters, "oauth_signature");
  // A signature cannot cover itself, so it leaves the list before the base string is rebuilt.
  std::erase_if(parameters, [](const auto& p) { return p.first == "oauth_signature"; });
  const std::string base = SignatureBase("GET", "https://h.test/oauth", parameters);
  // The colon of the callback is "%3A" in the URL and "%253A" in the base string. Signing the
  // decoded or the singly encoded form would give a signature the service cannot reproduce.
  EXPECT_THAT(base, ::testing::HasSubstr("oauth_callback%3Dhttps%253A%252F%252Fh.test"));
  EXPECT_EQ(given, Signature(base, "secret", ""));
}

TEST_F(SignRequestUrlTest, TokenRequestCarriesTokenAndVerifierSignedWithBothSecrets) {
  // The placeholders "t" and "v" give way to the token and verifier passed in.
  const WideString url = signin::SignRequestUrl(
      u"https://h.test/oauth?oauth_consumer_key=k&oauth_signature=s&oauth_signature_method=m&"
      u"oauth_timestamp=1&oauth_nonce=2&oauth_token=t&oauth_verifier=v&oauth_version=1.0",
      u"key", u"secret", u"TOKEN", u"token secret", u"VERIFIER", sources_);
  auto parameters = Query(url);
  std::vector<std::string> names;
  for (const auto& [name, value] : parameters) {
    names.push_back(name);
  }
  // The order is part of the check: the URL carries its parameters sorted, with the signature in
  // its sorted place and not at the end.
  EXPECT_THAT(names, ::testing::ElementsAre("oauth_consumer_key", "oauth_nonce", "oauth_signature",
                                            "oauth_signature_method", "oauth_timestamp",
                                            "oauth_token", "oauth_verifier"));
  EXPECT_EQ(FormValue(parameters, "oauth_token"), "TOKEN");
  EXPECT_EQ(FormValue(parameters, "oauth_verifier"), "VERIFIER");
  const std::string given = FormValue(parameters, "oauth_signature");
  std::erase_if(parameters, [](const auto& p) { return p.first == "oauth_signature"; });
  // The space in the token secret shows that the key uses its encoded form,
  // "secret&token%20secret".
  EXPECT_EQ(given, Signature(SignatureBase("GET", "https://h.test/oauth", parameters), "secret",
                             "token secret"));
}

TEST_F(SignRequestUrlTest, TemplateWithoutCallbackGetsNone) {
  const WideString url = signin::SignRequestUrl(u"http://h.test/oauth?oauth_nonce=1", u"k", u"s",
                                                u"", u"", u"", sources_);
  EXPECT_EQ(Narrow(url).find("oauth_callback"), std::string::npos);
  // An empty result would also contain no callback, so this makes sure that a URL was built at
  // all.
  EXPECT_THAT(Narrow(url), ::testing::HasSubstr("oauth_nonce="));
}

// A URL that cannot be used gives empty text and no exception, so callers have to check for empty
// before sending.
TEST_F(SignRequestUrlTest, UrlThatDoesNotSplitGivesNothing) {
  for (const WideString& bad : {WideString(u"ftp://h.test/oauth?a=b"), WideString(u"oauth?a=b"),
                                WideString(u"https://user@h.test/oauth"), WideString()}) {
    EXPECT_EQ(signin::SignRequestUrl(bad, u"k", u"s", u"", u"", u"", sources_), u"") << Narrow(bad);
  }
}

TEST_F(SignRequestUrlTest, TimestampIsTheClocksSeconds) {
  EXPECT_EQ(signin::MakeTimestamp(clock_), u"1700000000");
  // This is 2^32 - 1, beyond the signed 32-bit limit of 2147483647; seconds squeezed into such a
  // type would come out negative.
  FixedClock late(4294967295);
  EXPECT_EQ(signin::MakeTimestamp(late), u"4294967295");
}

TEST(NonceTest, ManySigningsInOneSecondAllDiffer) {
  FixedClock clock(1700000000);
  signin::SigningSources sources;
  sources.clock = &clock;  // the system's strong random source
  std::set<std::string> nonces;
  // The clock stands still, so every request has the same timestamp and the nonce alone tells them
  // apart.
  constexpr int kSignings = 2000;
  for (int i = 0; i < kSignings; ++i) {
    const WideString url = signin::SignRequestUrl(u"https://h.test/oauth?oauth_nonce=0", u"k", u"s",
                                                  u"", u"", u"", sources);
    const std::string text = Narrow(url);
    // Twelve is the length of "oauth_nonce=", so the position is that of the first digit; the
    // value runs to the next ampersand.
    const std::size_t at = text.find("oauth_nonce=") + 12;
    const std::string nonce = text.substr(at, text.find('&', at) - at);
    EXPECT_THAT(nonce, ::testing::MatchesRegex("[0-9a-f]{32}"));
    nonces.insert(nonce);
  }
  // The set drops duplicates, so a single repeated nonce makes it smaller than the number of
  // signings.
  EXPECT_EQ(nonces.size(), static_cast<std::size_t>(kSignings));
}

// When random bytes cannot be had, the error passes through SignRequestUrl as an exception, unlike
// a bad URL, which gives empty text. No request with a weaker nonce comes out.
TEST(NonceTest, NoRandomBytesMeansNoRequest) {
  FixedClock clock(1700000000);
  CountingRandom failing(/*fail=*/true);
  EXPECT_THROW(signin::MakeNonce(failing), std::runtime_error);
  EXPECT_THROW(signin::SignRequestUrl(u"https://h.test/oauth?oauth_nonce=0", u"k", u"s", u"", u"",
                                      u"", {&clock, &failing}),
               std::runtime_error);
}

// The host's pseudo-random generator is its own: the plug-in never seeds
// or draws from it.
TEST(NonceTest, PluginDoesNotUseTheCLibrarysGenerator) {
  ChildProcess::Options options;
  // Undefined dynamic symbols are the functions the plug-in takes from other libraries, so a call
  // to the generator would be listed here.
  options.args = {QUILLBOX_NM, "-D", "--undefined-only", QUILLBOX_PLUGIN_PATH};
  const RunResult nm = RunProgram(options);
  // A failed run would list no symbols, and the loop below would then pass without checking
  // anything.
  ASSERT_EQ(nm.status, 0) << nm.err;
  const std::vector<std::string> lines = Lines(nm.out);
  // The leading space ties the match to the start of a symbol, so " rand" does not match "srand".
  // A symbol may also carry a version after "@", which the second half of the condition covers.
  for (const char* name : {" srand", " rand", " random", " srandom", " rand_r"}) {
    for (const std::string& line : lines) {
      EXPECT_FALSE(line.ends_with(name) || line.find(std::string(name) + "@") != std::string::npos)
          << line;
    }
  }
}

}  // namespace
}  // namespace quillbox::test
