// The stand-in's OAuth provider, driven over HTTP with requests signed by
// the test's own signer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "standin_client.h"

namespace quillbox::test {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// The signer these tests trust must first reproduce published values.
TEST(TestSignerTest, ReproducesPublishedVectors) {
  // RFC 2202, HMAC-SHA1 test cases 1 and 2.
  EXPECT_EQ(HexOf(HmacSha1(std::string(20, '\x0b'), "Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(HexOf(HmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");

  // The protocol's published photos.example.net example.
  const Parameters parameters = {{"file", "vacation.jpg"},
                                 {"size", "original"},
                                 {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                 {"oauth_token", "nnpp935s01sl7vtp"},
                                 {"oauth_signature_method", "HMAC-SHA1"},
                                 {"oauth_timestamp", "1191242096"},
                                 {"oauth_nonce", "kllo9940pd9333jh"},
                                 {"oauth_version", "1.0"}};
  // The parameters are given out of order on purpose: size is second here but must come last in
  // the sorted base string. The joined list is then encoded as a whole, which turns = into %3D and
  // & into %26.
  const std::string base = SignatureBase("GET", "http://photos.example.net/photos", parameters);
  EXPECT_EQ(base,
            "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_"
            "key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%"
            "3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_"
            "version%3D1.0%26size%3Doriginal");
  // The two secrets are the consumer's and the token's. Together they form the HMAC key, and the
  // digest is written in Base64.
  EXPECT_EQ(Signature(base, "kd94hf93k423kf44", "pfsferu6ol9j7j98"),
            "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
  // A space must become %20 and not +, a real plus sign %2B, and é its two UTF-8 bytes, while ~
  // stays as it is. Ordinary form encoding differs on some of these and would spoil signatures.
  EXPECT_EQ(OAuthEncode("a b+c/é~"), "a%20b%2Bc%2F%C3%A9~");
}

class OAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standIn_.Started());
    client_ = standIn_.Client();
  }

  // Has no query, because the base string takes the bare address and carries the parameters
  // separately.
  std::string OAuthUrl() const { return standIn_.BaseUrl() + "/oauth"; }
  // Already contains a query, so the provider has to add its own fields with & and not with a
  // second question mark.
  std::string Callback() const { return standIn_.BaseUrl() + "/Home.action?action=oauthCallback"; }

  // Call this anew for each request that should succeed: the provider refuses a nonce it has seen
  // before.
  Parameters TemporaryParameters() const {
    Parameters parameters = FreshOAuthParameters();
    parameters.emplace_back("oauth_callback", Callback());
    return parameters;
  }

  // Sends the query exactly as given. It must be encoded and signed already, and the tests rely on
  // this to send broken ones.
  httplib::Result Get(const std::string& query, const httplib::Headers& headers = {}) {
    return client_->Get("/oauth?" + query, headers);
  }

  // Temporary credentials: token, secret.
  std::pair<std::string, std::string> Temporary() {
    // There is no token yet at this step, so the token secret in the signing key is empty.
    const auto res = Get(SignedQuery(OAuthUrl(), TemporaryParameters(), kConsumerSecret, ""));
    EXPECT_TRUE(res && res->status == 200);
    if (!res)
      return {};
    const auto form = ParseForm(res->body);
    return {FormValue(form, "oauth_token"), FormValue(form, "oauth_token_secret")};
  }

  // Approves `token` through the authorisation page and gives the
  // verifier from the redirect.
  std::string Approve(const std::string& token) {
    // The redirect is read, not followed, so the callback address need not be reachable.
    const auto res = client_->Get("/OAuth.action?oauth_token=" + token);
    EXPECT_TRUE(res && res->status == 302);
    if (!res)
      return "";
    const std::string location = res->get_header_value("Location");
    const std::string prefix = standIn_.BaseUrl() +
                               "/Home.action?action=oauthCallback&oauth_token=" + token +
                               "&oauth_verifier=";
    EXPECT_THAT(location, ::testing::StartsWith(prefix));
    // substr throws when the start lies beyond the end. Taking the smaller length turns a short or
    // missing Location into an empty verifier, after the check above has already reported it.
    return location.substr(std::min(prefix.size(), location.size()));
  }

  // The last step of the sign-in. `secret` is the temporary token's secret and only goes into the
  // signing key, while the token and verifier travel in the query.
  httplib::Result TokenRequest(const std::string& token, const std::string& secret,
                               const std::string& verifier) {
    Parameters parameters = FreshOAuthParameters();
    parameters.emplace_back("oauth_token", token);
    parameters.emplace_back("oauth_verifier", verifier);
    return Get(SignedQuery(OAuthUrl(), parameters, kConsumerSecret, secret));
  }

  StandIn standIn_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(OAuthTest, TemporaryCredentialsComeInTheOrderOfTheProtocol) {
  const auto res = Get(SignedQuery(OAuthUrl(), TemporaryParameters(), kConsumerSecret, ""));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  // Clients that read the answer by position rely on this order.
  EXPECT_THAT(res->body, ::testing::MatchesRegex(
                             "oauth_token=[A-Za-z0-9._~-]+&oauth_token_secret=[A-Za-z0-9._~-]+"
                             "&oauth_callback_confirmed=true"));
}

// Each case departs from a good request in one respect. Those that fail a check of key, time or
// signature expect 401, and those that are malformed or ask for something unsupported expect 400.
TEST_F(OAuthTest, RefusesBadRequests) {
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Works on its own copy and replaces the value of a parameter already present. A name not in the
  // list changes nothing, so it can't be used to add one.
  const auto with = [](Parameters parameters, const std::string& name, const std::string& value) {
    for (auto& [n, v] : parameters) {
      if (n == name)
        v = value;
    }
    return parameters;
  };
  struct Case {
    const char* label;
    // A function and not a finished string, so each query gets its timestamp and nonce just before
    // it is sent.
    std::function<std::string()> query;
    int status;
  };
  const std::vector<Case> cases = {
      {"signed with another secret",
       [&] { return SignedQuery(OAuthUrl(), TemporaryParameters(), "wrongsecret", ""); }, 401},
      {"changed after signing",
       [&] {
         const std::string query =
             SignedQuery(OAuthUrl(), TemporaryParameters(), kConsumerSecret, "");
         // The 12 is the length of "oauth_nonce=", so this is where the value begins. The value up
         // to the next & is replaced by "1", leaving a well-formed request whose signature no
         // longer fits.
         const std::size_t nonce = query.find("oauth_nonce=") + 12;
         return query.substr(0, nonce) + "1" + query.substr(query.find('&', nonce));
       },
       401},
      {"unknown consumer key",
       [&] {
         // The key is changed before signing, so the signature matches the request and the unknown
         // name alone is at fault.
         return SignedQuery(OAuthUrl(),
                            with(TemporaryParameters(), "oauth_consumer_key", "someoneelse"),
                            kConsumerSecret, "");
       },
       401},
      {"timestamp 20 minutes old",
       [&] {
         // 20 minutes are 1200 seconds. The old time is signed too, so the refusal can't come from
         // the signature.
         return SignedQuery(
             OAuthUrl(),
             with(TemporaryParameters(), "oauth_timestamp", std::to_string(now() - 1200)),
             kConsumerSecret, "");
       },
       401},
      {"timestamp 20 minutes ahead",
       [&] {
         return SignedQuery(
             OAuthUrl(),
             with(TemporaryParameters(), "oauth_timestamp", std::to_string(now() + 1200)),
             kConsumerSecret, "");
       },
       401},
      {"signed for https while the service speaks http",
       [&] {
         // Host, port and path are the real ones. Only the scheme differs, which shows that it is
         // part of what the provider verifies.
         return SignedQuery("https://127.0.0.1:" + std::to_string(standIn_.Port()) + "/oauth",
                            TemporaryParameters(), kConsumerSecret, "");
       },
       401},
      {"signed over the callback encoded twice",
       [&] {
         // The query carries the callback once encoded; the signature
         // covers it encoded twice, a classic client mistake.
         Parameters doubled =
             with(TemporaryParameters(), "oauth_callback", OAuthEncode(Callback()));
         // SignatureBase encodes values itself, so "http:" in the callback, already "http%3A" in
         // doubled, is signed as "http%253A". The provider decodes the query back to "http:" and
         // arrives at "http%3A" instead.
         const std::string signature =
             Signature(SignatureBase("GET", OAuthUrl(), doubled), kConsumerSecret, "");
         std::string query;
         for (const auto& [n, v] : doubled) {
           query += n + "=" + v + "&";  // the callback's v is already encoded once
         }
         // A Base64 signature may contain +, / and =, so it has to be encoded before it can go
         // into a query.
         return query + "oauth_signature=" + OAuthEncode(signature);
       },
       401},
      {"PLAINTEXT signature method",
       [&] {
         return SignedQuery(OAuthUrl(),
                            with(TemporaryParameters(), "oauth_signature_method", "PLAINTEXT"),
                            kConsumerSecret, "");
       },
       400},
      {"no callback",
       [&] { return SignedQuery(OAuthUrl(), FreshOAuthParameters(), kConsumerSecret, ""); }, 400},
      {"callback that is not an address",
       [&] {
         return SignedQuery(OAuthUrl(), with(TemporaryParameters(), "oauth_callback", "home"),
                            kConsumerSecret, "");
       },
       400},
      {"broken escape",
       [&] {
         // %zz is not a hexadecimal escape. It is added after signing, and the expected 400
         // instead of 401 means that the malformed query is reported ahead of any signature
         // mismatch.
         return SignedQuery(OAuthUrl(), TemporaryParameters(), kConsumerSecret, "") + "&x=%zz";
       },
       400},
      {"consumer key given twice",
       [&] {
         // The second key has the same, correct value. The repetition alone is enough for a
         // refusal.
         return SignedQuery(OAuthUrl(), TemporaryParameters(), kConsumerSecret, "") +
                "&oauth_consumer_key=" + kConsumerKey;
       },
       400},
  };
  for (const auto& c : cases) {
    const auto res = Get(c.query());
    ASSERT_TRUE(res) << c.label;
    EXPECT_EQ(res->status, c.status) << c.label;
    EXPECT_THAT(res->body, ::testing::StartsWith("oauth_problem=")) << c.label;
  }
}

TEST_F(OAuthTest, RefusesAReusedNonce) {
  // Built once and sent twice, so the second request has a good signature and a current timestamp,
  // and only its nonce is stale.
  const std::string query = SignedQuery(OAuthUrl(), TemporaryParameters(), kConsumerSecret, "");
  const auto first = Get(query);
  const auto second = Get(query);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(second->status, 401);
  EXPECT_EQ(second->body, "oauth_problem=nonce_used");
}

TEST_F(OAuthTest, SignatureFollowsTheHostTheClientNamed) {
  // The provider has to build its base string from the Host header the client sent, not from the
  // address it listens on. Otherwise a client that calls it localhost could never match.
  const std::string authority = "localhost:" + std::to_string(standIn_.Port());
  const auto res =
      Get(SignedQuery("http://" + authority + "/oauth", TemporaryParameters(), kConsumerSecret, ""),
          {{"Host", authority}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Host names are case-insensitive in the base string.
  const auto upper =
      Get(SignedQuery("http://" + authority + "/oauth", TemporaryParameters(), kConsumerSecret, ""),
          {{"Host", "LOCALHOST:" + std::to_string(standIn_.Port())}});
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->status, 200);
}

// Walks through the whole sign-in. The refused attempts come before the good one on purpose: they
// must leave the temporary credentials usable, or the request that should succeed would fail.
TEST_F(OAuthTest, ThreeLeggedSignInIssuesAWorkingToken) {
  const auto [token, secret] = Temporary();
  ASSERT_FALSE(token.empty());

  // Not yet approved.
  auto early = TokenRequest(token, secret, "guess");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 401);

  const std::string verifier = Approve(token);
  ASSERT_FALSE(verifier.empty());
  // Approve() only reads the redirect, so the page it leads to is fetched here separately.
  const auto callbackPage = client_->Get("/Home.action?action=oauthCallback&oauth_token=" + token +
                                         "&oauth_verifier=" + verifier);
  ASSERT_TRUE(callbackPage);
  EXPECT_EQ(callbackPage->status, 200);

  auto wrongVerifier = TokenRequest(token, secret, verifier + "0");
  ASSERT_TRUE(wrongVerifier);
  EXPECT_EQ(wrongVerifier->status, 401);
  auto wrongSecret = TokenRequest(token, secret + "0", verifier);
  ASSERT_TRUE(wrongSecret);
  EXPECT_EQ(wrongSecret->status, 401);

  const auto res = TokenRequest(token, secret, verifier);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const auto form = ParseForm(res->body);
  std::vector<std::string> names;
  for (const auto& [name, value] : form)
    names.push_back(name);
  // ElementsAre checks the order as well as the names, for clients that read the fields by
  // position.
  EXPECT_THAT(names, ::testing::ElementsAre("oauth_token", "oauth_token_secret", "edam_shard",
                                            "edam_userId", "edam_expires", "edam_noteStoreUrl",
                                            "edam_webApiUrlPrefix"));
  const std::string authToken = FormValue(form, "oauth_token");
  // Matches() rather than EXPECT_THAT, so a failure does not print the token.
  EXPECT_TRUE(::testing::Matches(::testing::MatchesRegex(
      "S=s1:U=[0-9a-f]+:E=[0-9a-f]+:C=[0-9a-f]+:P=[0-9a-f]+:A=quilltest:V=2:H=[0-9a-f]{32}"))(
      authToken))
      << "token does not have the service's shape";
  // Values travel encoded: the token's ':' and '=' are escaped on the wire.
  EXPECT_THAT(res->body, ::testing::StartsWith("oauth_token=S%3Ds1%3AU%3D"));
  // The field has to be present, as the list of names above requires, but its value is empty.
  EXPECT_EQ(FormValue(form, "oauth_token_secret"), "");
  EXPECT_EQ(FormValue(form, "edam_shard"), "s1");
  EXPECT_THAT(FormValue(form, "edam_userId"), ::testing::MatchesRegex("[0-9]+"));
  // Thirteen digits fit a time in milliseconds since 1970. A present-day time in seconds has only
  // ten.
  EXPECT_THAT(FormValue(form, "edam_expires"), ::testing::MatchesRegex("[0-9]{13}"));
  EXPECT_EQ(FormValue(form, "edam_noteStoreUrl"), standIn_.BaseUrl() + "/shard/s1/notestore");
  EXPECT_EQ(FormValue(form, "edam_webApiUrlPrefix"), standIn_.BaseUrl() + "/shard/s1/");

  // The issued token opens the UserStore; the temporary credentials are used up.
  const auto reply =
      PostThrift(*client_, "/edam/user", EncodeTokenCall("getNoteStoreUrl", authToken));
  // If the call brought no string back, value_or gives an empty one and the comparison fails
  // instead of reading an empty optional.
  EXPECT_EQ(reply.stringResult.value_or(""), standIn_.BaseUrl() + "/shard/s1/notestore");
  const auto again = TokenRequest(token, secret, verifier);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401);

  // The log is read only after the process has ended, so that nothing written late escapes the
  // search below.
  ASSERT_EQ(standIn_.Stop(), 0);
  const std::string& log = standIn_.Stderr();
  // Proves that the log was captured and covers the sign-in. Without it, an empty log would pass
  // the search for secrets.
  EXPECT_THAT(log, ::testing::HasSubstr("token credentials issued"));
  // The token is looked for in both forms, since a logged response body would hold it with : and =
  // escaped.
  for (const std::string& secretText :
       {std::string(kConsumerSecret), token, secret, verifier, authToken, OAuthEncode(authToken),
        std::string(kTestToken)}) {
    // Compares positions instead of using a string matcher, which would print the log and the
    // secret on failure.
    EXPECT_TRUE(log.find(secretText) == std::string::npos) << "a secret reached the log";
  }
}

TEST_F(OAuthTest, AuthorisationGoesToTheRegisteredCallback) {
  struct Case {
    std::string callback;
    std::string prefix;  // of the Location, before the token
  };
  // The first callback has no query and gets its fields after ?, the second has one and gets them
  // after &. Neither host is contacted, because only the Location header is examined.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9/elsewhere", "http://127.0.0.1:9/elsewhere?oauth_token="},
      {"https://example.test/Home.action?action=oauthCallback",
       "https://example.test/Home.action?action=oauthCallback&oauth_token="},
  };
  for (const auto& c : cases) {
    Parameters parameters = FreshOAuthParameters();
    parameters.emplace_back("oauth_callback", c.callback);
    const auto temporary = Get(SignedQuery(OAuthUrl(), parameters, kConsumerSecret, ""));
    ASSERT_TRUE(temporary && temporary->status == 200) << c.callback;
    const std::string token = FormValue(ParseForm(temporary->body), "oauth_token");
    const auto res = client_->Get("/OAuth.action?oauth_token=" + token);
    ASSERT_TRUE(res) << c.callback;
    EXPECT_EQ(res->status, 302) << c.callback;
    EXPECT_THAT(res->get_header_value("Location"),
                ::testing::StartsWith(c.prefix + token + "&oauth_verifier="));
  }
}

TEST_F(OAuthTest, KnobsMakeTheTokenRequestsFail) {
  const auto setKnob = [&](const std::string& setting) {
    const auto res = client_->Post("/_standin/knob?" + setting, "", "text/plain");
    return res && res->status == 200;
  };
  ASSERT_TRUE(setKnob("temporaryCredentials=http-500"));
  auto res = Get(SignedQuery(OAuthUrl(), TemporaryParameters(), kConsumerSecret, ""));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  ASSERT_TRUE(setKnob("temporaryCredentials=reject"));
  res = Get(SignedQuery(OAuthUrl(), TemporaryParameters(), kConsumerSecret, ""));
  ASSERT_TRUE(res);
  // A rejection arrives with status 200 and no token in the body, so a client can't go by the
  // status alone.
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body.find("oauth_token="), std::string::npos);
  // Has to be reset before Temporary() below, which expects a normal answer.
  ASSERT_TRUE(setKnob("temporaryCredentials=ok"));

  const auto [token, secret] = Temporary();
  const std::string verifier = Approve(token);
  // Set only after approval, so the failure strikes the last step alone and the same token and
  // verifier can be tried again afterwards.
  ASSERT_TRUE(setKnob("tokenCredentials=http-500"));
  res = TokenRequest(token, secret, verifier);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  // The failed answer did not use the temporary credentials up.
  ASSERT_TRUE(setKnob("tokenCredentials=ok"));
  res = TokenRequest(token, secret, verifier);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(OAuthTest, AuthorisationPageRefusesUnknownTokens) {
  const auto res = client_->Get("/OAuth.action?oauth_token=qb-tmp-000000000000000000000000");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  // An unknown token has no callback registered with it, so the answer must not send the browser
  // anywhere.
  EXPECT_FALSE(res->has_header("Location"));
}

TEST(OAuthInteractiveTest, AsksBeforeApproving) {
  StandIn standIn({"--interactive"});
  ASSERT_TRUE(standIn.Started());
  auto client = standIn.Client();
  Parameters parameters = FreshOAuthParameters();
  parameters.emplace_back("oauth_callback", "oob");
  const auto temporary = client->Get(
      "/oauth?" + SignedQuery(standIn.BaseUrl() + "/oauth", parameters, kConsumerSecret, ""));
  ASSERT_TRUE(temporary);
  ASSERT_EQ(temporary->status, 200);
  const std::string token = FormValue(ParseForm(temporary->body), "oauth_token");

  // The same request that redirects straight away in the other tests must show a page here. The
  // token is in the form, so that the approval applies to this sign-in.
  const auto page = client->Get("/OAuth.action?oauth_token=" + token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, ::testing::HasSubstr(">Authorize</button>"));
  EXPECT_THAT(page->body, ::testing::HasSubstr("value=\"" + token + "\""));

  // authorize=1 is what makes the difference: with it the token is approved and the redirect
  // carries a verifier.
  const auto approved = client->Get("/OAuth.action?oauth_token=" + token + "&authorize=1");
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->status, 302);
  // The callback was given as "oob", which is no address, so only the query part of the Location
  // is checked.
  EXPECT_THAT(
      approved->get_header_value("Location"),
      ::testing::HasSubstr("?action=oauthCallback&oauth_token=" + token + "&oauth_verifier="));
}

}  // namespace
}  // namespace quillbox::test
