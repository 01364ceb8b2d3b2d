// The sign-in flow with a scripted service and window: the answers' parsers,
// the request templates, and the flow's ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "signin/sign_in_flow.h"

namespace quillbox::test {
namespace {

using signin::SignInResults;

// Only the text after the last question mark is searched, or the whole text if there is none:
// "old?...new" yields "new". The value runs to the next ampersand and is returned still encoded,
// so a%26b stays a%26b. A missing verifier and an empty one both give an empty string.
TEST(ExtractVerifierTest, TakesTheValueAfterTheLastQuestionMark) {
  struct Case {
    WideString url;
    WideString verifier;
  };
  const std::vector<Case> cases = {
      {u"https://h/Home.action?action=oauthCallback&oauth_token=T&oauth_verifier=V", u"V"},
      {u"https://h/Home.action?action=oauthCallback&oauth_verifier=V&more=1", u"V"},
      {u"https://h/Home.action?action=oauthCallback&oauth_token=T", u""},
      {u"https://h/a?oauth_verifier=old?action=oauthCallback&oauth_verifier=new", u"new"},
      {u"oauth_verifier=W", u"W"},
      {u"https://h/?oauth_verifier=", u""},
      {u"https://h/?oauth_verifier=a%26b&c", u"a%26b"},
      {u"", u""},
      {u"?", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin::ExtractVerifier(c.url), c.verifier) << ToUtf8(c.url);
  }
}

// Parameters are found by name in whatever order they come. The token is kept in its encoded form
// while the secret is decoded: T%2B1 stays as it is, a%26b becomes a&b. The secret may be empty
// but its parameter must be present, whereas an empty token is refused.
TEST(TemporaryCredentialsTest, AreReadByName) {
  struct Case {
    const char* label;
    std::string body;
    bool ok;
    WideString token;
    WideString secret;
  };
  const std::vector<Case> cases = {
      {"protocol order", "oauth_token=T&oauth_token_secret=S&oauth_callback_confirmed=true", true,
       u"T", u"S"},
      {"other order", "oauth_callback_confirmed=true&oauth_token_secret=S&oauth_token=T", true,
       u"T", u"S"},
      {"token kept as sent, secret decoded", "oauth_token=T%2B1&oauth_token_secret=a%26b", true,
       u"T%2B1", u"a&b"},
      {"empty secret", "oauth_token=T&oauth_token_secret=", true, u"T", u""},
      {"no ampersand", "oauth_token=T", false, u"", u""},
      {"no equals sign", "oauth_token&oauth_token_secret", false, u"", u""},
      {"empty token", "oauth_token=&oauth_token_secret=S", false, u"", u""},
      {"an error answer", "oauth_problem=signature_invalid", false, u"", u""},
      {"nothing", "", false, u"", u""},
      {"NUL inside", std::string("oauth_token=T\0X", 15) + "&oauth_token_secret=S", true,
       WideString(u"T\0X", 3), u"S"},
  };
  for (const auto& c : cases) {
    SignInResults results;
    // A marker value: a refused answer must leave the token from before untouched.
    results.TemporaryToken = u"earlier";
    EXPECT_EQ(signin::ParseTemporaryCredentials(c.body, results), c.ok) << c.label;
    EXPECT_EQ(results.TemporaryToken, c.ok ? c.token : u"earlier") << c.label;
    if (c.ok) {
      EXPECT_EQ(results.TemporaryTokenSecret, c.secret) << c.label;
    }
  }
}

// Splitting has to come before decoding. Decoded first, the token S%3Ds1%3AU%3D1%26x%3Dy would
// hold a bare ampersand, be cut to S=s1:U=1, and leave x=y behind as a parameter of its own. The
// empty secret does not make the answer fail.
TEST(TokenCredentialsTest, AreSplitBeforeEachValueIsDecoded) {
  SignInResults results;
  ASSERT_TRUE(signin::ParseTokenCredentials(
      "oauth_token=S%3Ds1%3AU%3D1%26x%3Dy&oauth_token_secret=&edam_shard=s1&edam_userId=1234&"
      "edam_noteStoreUrl=https%3A%2F%2Fh.test%2Fshard%2Fs1%2Fnotestore",
      results));
  // An encoded '&' or '=' inside a value stays inside it.
  EXPECT_EQ(results.AuthenticationToken, u"S=s1:U=1&x=y");
  EXPECT_EQ(results.NoteStoreUrl, u"https://h.test/shard/s1/notestore");
  EXPECT_EQ(results.UserId, u"1234");
}

// Failure is all or nothing. The first body does carry a user id, yet UserId stays 7 because no
// token came with it. Names are matched with their letter case, so Oauth_token does not count, and
// a token without a value is the same as none.
TEST(TokenCredentialsTest, WithoutATokenNothingChanges) {
  for (const std::string& body :
       {std::string("oauth_problem=permission_denied&edam_userId=1"), std::string("oauth_token="),
        std::string("oauth_token"), std::string(""), std::string("&&&==&"),
        std::string("\0\xff\x80", 3), std::string("Oauth_token=T")}) {
    SignInResults results;
    results.AuthenticationToken = u"earlier";
    results.UserId = u"7";
    EXPECT_FALSE(signin::ParseTokenCredentials(body, results)) << body;
    EXPECT_EQ(results.AuthenticationToken, u"earlier");
    EXPECT_EQ(results.UserId, u"7");
  }
}

// A scripted service and window around one sign-in context.
struct FlowRig {
  // The context points at this object's own members and the window maker captures this, so a rig
  // must stay where it was built and must not be copied.
  FlowRig() {
    config_.serviceUrl = "https://h.test";
    config_.consumerKey = "key";
    config_.consumerSecret = "secret";
    context_.config = &config_;
    context_.transfer = &transfer_;
    context_.results = &results_;
    context_.errors = &errors_;
    context_.sources = {&clock_, &random_};
    context_.dialogTexts = {u"Evernote", u"Cancel"};
    // Called by the flow when it needs a window. The script reads landing_ only when the window
    // runs, so a test can change the outcome between two sign-ins.
    context_.makeWindow = [this] {
      ++windowsMade_;
      return std::make_unique<ScriptedWindow>([this](ScriptedWindow& w, auto& events) {
        // The dialog navigates on Started, which ScriptedWindow raises before the script, so the
        // authorization page is already recorded here.
        pageShown_ = w.navigated.empty() ? WideString() : w.navigated.front();
        // Without a landing address the script does nothing and the window returns Cancel, as if
        // the user had closed it.
        if (landing_) {
          w.location = *landing_;
          events.DocumentComplete(w, *landing_);
        }
      });
    };
  }

  // Tells the two requests apart by their parameters, since both go to the same /oauth path: only
  // the first one names a callback. The stored answers are read at request time, so tests may edit
  // them after construction.
  http::Response Answer(const http::Request& request) {
    if (request.url.find("oauth_callback=") != std::string::npos) {
      return temporary_;
    }
    return token_;
  }

  // Recognizes a token request by its verifier, whether or not the service then answered it well.
  int TokenRequests() const {
    int count = 0;
    for (const auto& request : transfer_.requests) {
      count += request.url.find("oauth_verifier=") != std::string::npos ? 1 : 0;
    }
    return count;
  }

  platform::Config config_;
  SignInResults results_;
  std::ostringstream errors_;
  FixedClock clock_{1700000000};
  CountingRandom random_;
  ScriptedTransfer transfer_{[this](const http::Request& r) { return Answer(r); }};
  signin::SignInContext context_;
  // Qualified because the member function Answer hides the free function of that name inside this
  // struct.
  http::Response temporary_ =
      test::Answer(200, "oauth_token=TT&oauth_token_secret=TS&oauth_callback_confirmed=true");
  http::Response token_ = test::Answer(
      200, "oauth_token=AUTH%3A1&oauth_token_secret=&edam_userId=9&edam_noteStoreUrl=u");
  // Where the browser ends up. An empty optional stands for a user who cancels.
  std::optional<WideString> landing_ =
      u"https://h.test/Home.action?action=oauthCallback&oauth_token=TT&oauth_verifier=VV";
  int windowsMade_ = 0;
  WideString pageShown_;
};

// Deriving from the rig gives tests its members directly, while a test that needs several
// independent setups can still create plain rigs.
class FlowTest : public ::testing::Test, public FlowRig {};

// Follows the values from leg to leg: TT from the first answer goes into the page address, VV from
// the landing address goes into the second request, and AUTH%3A1 is stored decoded as AUTH:1.
TEST_F(FlowTest, SignsInThroughTheThreeLegs) {
  ASSERT_TRUE(signin::RunSignIn(context_));
  EXPECT_EQ(results_.TemporaryToken, u"TT");
  EXPECT_EQ(results_.TemporaryTokenSecret, u"TS");
  EXPECT_EQ(results_.Verifier, u"VV");
  EXPECT_EQ(results_.AuthenticationToken, u"AUTH:1");
  EXPECT_EQ(results_.UserId, u"9");
  EXPECT_EQ(pageShown_, u"https://h.test/OAuth.action?oauth_token=TT");
  // Two transfers for three legs, because the middle one takes place in the window.
  ASSERT_EQ(transfer_.requests.size(), 2u);
  // The callback address is itself a parameter value, so its own question mark and equals sign
  // must be encoded to stay inside it.
  const std::string callback =
      "oauth_callback=https%3A%2F%2Fh.test%2FHome.action%3Faction%3DoauthCallback";
  EXPECT_THAT(transfer_.requests[0].url, ::testing::StartsWith("https://h.test/oauth?" + callback));
  EXPECT_THAT(transfer_.requests[1].url, ::testing::StartsWith("https://h.test/oauth?"));
  EXPECT_THAT(transfer_.requests[1].url, ::testing::HasSubstr("&oauth_token=TT&oauth_verifier=VV"));
  // Both requests share these limits. Unlike the console browser's page load, they do not follow
  // redirects.
  for (const auto& request : transfer_.requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.followRedirects);
    EXPECT_EQ(request.maxBodyBytes, signin::kMaxTokenAnswerBytes);
    EXPECT_EQ(request.url.find("oauth_version"), std::string::npos);
  }
  EXPECT_EQ(errors_.str(), "");
}

// The check comes before any request or window. An unset secret and an empty one are treated
// alike, and the message is a single line naming the setting to fill in.
TEST_F(FlowTest, MissingConsumerCredentialsFailAtOnceNamingTheSetting) {
  struct Case {
    std::string key;
    std::optional<std::string> secret;
    const char* named;
  };
  for (const Case& c : {Case{"", std::string("secret"), "QUILLBOX_CONSUMER_KEY"},
                        Case{"key", std::nullopt, "QUILLBOX_CONSUMER_SECRET"},
                        Case{"key", std::string(""), "QUILLBOX_CONSUMER_SECRET"}}) {
    config_.consumerKey = c.key;
    config_.consumerSecret = c.secret;
    errors_.str("");
    EXPECT_FALSE(signin::RunSignIn(context_)) << c.named;
    // The rig is shared by the cases, so this also covers the ones before: a request sent by any
    // of them would still be recorded.
    EXPECT_TRUE(transfer_.requests.empty()) << c.named;
    EXPECT_EQ(windowsMade_, 0);
    const std::string said = errors_.str();
    EXPECT_THAT(said, ::testing::HasSubstr(c.named));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

// The two counts show how far the flow got: 0 and 0 means it stopped at the first answer, 1 and 0
// in the window, 1 and 1 at the token answer. In the status cases the body remains valid, so the
// status alone must end the sign-in.
TEST_F(FlowTest, EveryFailureEndsWithoutTheLaterSteps) {
  struct Case {
    const char* label;
    std::function<void(FlowRig&)> arrange;
    int windows;        // windows made
    int tokenRequests;  // token-credentials requests sent
  };
  const std::vector<Case> cases = {
      {"temporary answer 500", [](FlowRig& t) { t.temporary_.status = 500; }, 0, 0},
      {"temporary answer 302", [](FlowRig& t) { t.temporary_.status = 302; }, 0, 0},
      {"temporary answer without token", [](FlowRig& t) { t.temporary_.body = "oauth_problem=x"; },
       0, 0},
      {"temporary answer too long",
       [](FlowRig& t) { t.temporary_.body = std::string(signin::kMaxTokenAnswerBytes + 1, 'a'); },
       0, 0},
      {"cancelled", [](FlowRig& t) { t.landing_.reset(); }, 1, 0},
      {"callback without verifier",
       [](FlowRig& t) { t.landing_ = u"https://h.test/Home.action?action=oauthCallback"; }, 1, 0},
      {"callback with an empty verifier",
       [](FlowRig& t) {
         // The parameter is present but has no value. The callback is reached, yet no token
         // request may follow.
         t.landing_ = u"https://h.test/Home.action?action=oauthCallback&oauth_verifier=";
       },
       1, 0},
      {"token answer 401", [](FlowRig& t) { t.token_.status = 401; }, 1, 1},
      {"token answer without token",
       [](FlowRig& t) { t.token_.body = "oauth_problem=permission_denied"; }, 1, 1},
      {"token answer too long",
       [](FlowRig& t) {
         // The answer begins with a usable token and exceeds the limit by the 14 characters of
         // that beginning, so only the length check can turn it down.
         t.token_.body = "oauth_token=X&" + std::string(signin::kMaxTokenAnswerBytes, 'a');
       },
       1, 1},
  };
  for (const auto& c : cases) {
    FlowRig fresh;  // a new service, window and results for each case
    // Stands for a token from an earlier sign-in, which must outlive a failure at any of these
    // steps.
    fresh.results_.AuthenticationToken = u"earlier";
    c.arrange(fresh);
    EXPECT_FALSE(signin::RunSignIn(fresh.context_)) << c.label;
    EXPECT_EQ(fresh.windowsMade_, c.windows) << c.label;
    EXPECT_EQ(fresh.TokenRequests(), c.tokenRequests) << c.label;
    EXPECT_EQ(fresh.results_.AuthenticationToken, u"earlier") << c.label;
  }
}

// A transfer error must come back as false rather than escape from RunSignIn as an exception.
TEST_F(FlowTest, TransferErrorsAndAFailingRandomSourceEndIt) {
  ScriptedTransfer broken([](const http::Request&) -> http::Response {
    throw http::TransferError("stalled", http::TransferFailure::kTimeout);
  });
  context_.transfer = &broken;
  EXPECT_FALSE(signin::RunSignIn(context_));
  EXPECT_EQ(windowsMade_, 0);

  // The first attempt went to the other transfer, so this one has no requests recorded yet. The
  // check below therefore shows that failing random bytes stop the flow before anything is sent.
  context_.transfer = &transfer_;
  CountingRandom failing(/*fail=*/true);
  context_.sources.random = &failing;
  EXPECT_FALSE(signin::RunSignIn(context_));
  EXPECT_TRUE(transfer_.requests.empty());
}

// Changing the token answer between runs is enough, as the rig reads it for each request. The
// second body has no secret parameter at all, which the token step accepts although the
// temporary-credentials step would not.
TEST_F(FlowTest, ASecondSignInReplacesTheToken) {
  ASSERT_TRUE(signin::RunSignIn(context_));
  token_.body = "oauth_token=SECOND";
  ASSERT_TRUE(signin::RunSignIn(context_));
  EXPECT_EQ(results_.AuthenticationToken, u"SECOND");
  landing_.reset();  // cancelled: the second token stays
  EXPECT_FALSE(signin::RunSignIn(context_));
  EXPECT_EQ(results_.AuthenticationToken, u"SECOND");
}

// An empty token still gives an address, just with nothing after the equals sign. A service URL
// that cannot be used gives an empty string from both builders instead of a partial address.
TEST_F(FlowTest, AuthorizationPageIsBuiltOnTheTemporaryToken) {
  results_.TemporaryToken = u"";
  EXPECT_EQ(signin::BuildAuthorizationUrl(context_), u"https://h.test/OAuth.action?oauth_token=");
  config_.serviceUrl = "not a url";
  EXPECT_EQ(signin::BuildAuthorizationUrl(context_), u"");
  EXPECT_EQ(signin::BuildTemporaryCredentialsUrl(context_), u"");
}

}  // namespace
}  // namespace quillbox::test
