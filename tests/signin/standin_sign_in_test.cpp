// The whole sign-in in process, through the plug-in's entry point and the
// console browser, against the stand-in on loopback over the real HTTP
// transfer. Tokens are compared without printing them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "plugin/entry_points.h"
#include "standin_client.h"
#include "support/texts.h"

namespace quillbox::test {
namespace {

using ::testing::HasSubstr;

// Input whose next line is made when the reader asks for it, so a test can
// act like a person who reads the prompt first.
class LineSource : public std::streambuf {
 public:
  // The callback gives one line at a time with its own newline, as nothing is added here; nullopt
  // means the end of input.
  explicit LineSource(std::function<std::optional<std::string>()> next) : next_(std::move(next)) {}

 protected:
  // The stream calls this when it needs a character. While some of the line is unread, the current
  // one is returned without asking for another line, so the callback runs only once the previous
  // line is used up.
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    const auto line = next_();
    if (!line) {
      return traits_type::eof();
    }
    // The stream reads straight from buffer_, and assigning to it may move its storage, so the
    // pointers have to be set again after every new line.
    buffer_ = *line;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    // An empty string leaves no character to return and so counts as the end of input. to_int_type
    // keeps a byte of 0xff distinct from eof.
    return buffer_.empty() ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }

 private:
  std::function<std::optional<std::string>()> next_;
  std::string buffer_;
};

class StandInSignInTest : public ::testing::Test {
 protected:
  explicit StandInSignInTest(std::vector<std::string> args = {}) : standIn_(std::move(args)) {}

  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a service
    // that is not there.
    ASSERT_TRUE(standIn_.Started());
    client_ = standIn_.Client();
    state_.config.serviceUrl = standIn_.BaseUrl();
    state_.config.consumerKey = kConsumerKey;
    state_.config.consumerSecret = kConsumerSecret;
    state_.config.ui = platform::UiKind::kConsole;
    state_.config.connectTimeoutSeconds = 2;
    state_.config.stallTimeoutSeconds = 2;
    state_.messageBoxes = platform::MakeMessageBoxes(platform::UiKind::kConsole);
  }

  // Runs one sign-in with all typed input fixed beforehand; the default is input that ends at
  // once. The output is cleared first, so it shows the latest run only, while state_ carries the
  // token from one call to the next.
  int32_t SignIn(const std::string& typed = "") {
    std::istringstream in(typed);
    output_.str("");
    return entry::ShowConfigUI(state_, in, output_);
  }

  bool SetKnob(const std::string& setting) {
    // The result is false when the transfer itself failed, so it has to be tested before the
    // status is read.
    const auto res = client_->Post("/_standin/knob?" + setting, "", "text/plain");
    return res && res->status == 200;
  }

  // The note store address the UserStore gives for the token; empty when
  // the stand-in does not accept it.
  std::string NoteStoreFor(const WideString& token) {
    const auto reply = PostThrift(*client_, "/edam/user",
                                  EncodeTokenCall("getNoteStoreUrl", NarrowLowBytes(token)));
    return reply.stringResult.value_or("");
  }

  StandIn standIn_;
  std::unique_ptr<httplib::Client> client_;
  ModuleState state_;
  std::ostringstream output_;
};

TEST_F(StandInSignInTest, SignsInAndTheNextSendUsesTheToken) {
  ASSERT_EQ(SignIn(), 0) << output_.str();
  EXPECT_EQ(output_.str(), "") << "the approve-at-once page needs no typing";
  // A copy, so the later check can tell whether the send changed the token in the module state.
  const WideString token = state_.app.AuthenticationToken;
  ASSERT_FALSE(token.empty());
  // The stand-in accepts the token: both signatures were good.
  EXPECT_EQ(NoteStoreFor(token), standIn_.BaseUrl() + "/shard/s1/notestore");
  EXPECT_EQ(ToUtf8(state_.app.NoteStoreUrl), standIn_.BaseUrl() + "/shard/s1/notestore");
  EXPECT_EQ(state_.app.UserId, u"1234567");

  // A send in the same module state.
  const auto scan = standIn_.DataDir() / "scan.pdf";
  { std::ofstream(scan) << "%PDF-1.4 scan"; }
  const WideString job = u"<Job><File LocalPathName=\"" + FromUtf8(scan.string()) +
                         u"\" DestinationFileName=\"scan.pdf\"/></Job>";
  // The callback is a lambda without captures, and it can still reach a static variable. Being
  // static, the count outlives the test and is set back to zero for a repeated run in the same
  // process.
  static int progressCalls = 0;
  progressCalls = 0;
  const int32_t sent = entry::SendDocument(state_, job, [](int32_t, BSTR, BSTR) -> int32_t {
    ++progressCalls;
    return 1;
  });
  EXPECT_GT(progressCalls, 0) << "the send was attempted";
  // Comparing inside EXPECT_TRUE reports only false on failure, where EXPECT_EQ would print both
  // tokens.
  EXPECT_TRUE(state_.app.AuthenticationToken == token) << "the send kept the token";

  ASSERT_EQ(standIn_.Stop(), 0);
  const std::string& log = standIn_.Stderr();
  EXPECT_EQ(Count(log, "oauth: temporary credentials issued"), 1u);
  EXPECT_EQ(Count(log, "oauth: token credentials issued"), 1u);
  // The send reaches the note store with this token and the note arrives.
  // (The UserStore call above is the test's.)
  EXPECT_EQ(log.find("with a token that is not accepted"), std::string::npos);
  EXPECT_EQ(sent, 0);
  EXPECT_THAT(log, HasSubstr("createNote stored note"));
}

TEST_F(StandInSignInTest, ALaterSignInReplacesTheTokenAndAFailedOneKeepsIt) {
  ASSERT_EQ(SignIn(), 0);
  const WideString first = state_.app.AuthenticationToken;
  ASSERT_EQ(SignIn(), 0);
  const WideString second = state_.app.AuthenticationToken;
  EXPECT_TRUE(!second.empty() && second != first) << "the second sign-in gave a new token";

  // The failures hit both requests of the sign-in: the service refuses, answers with a server
  // error, or closes the connection.
  for (const std::string knob :
       {"tokenCredentials=reject", "tokenCredentials=http-500", "tokenCredentials=close",
        "temporaryCredentials=http-500", "temporaryCredentials=reject"}) {
    ASSERT_TRUE(SetKnob(knob));
    EXPECT_EQ(SignIn(), 1) << knob;
    EXPECT_TRUE(state_.app.AuthenticationToken == second) << knob << ": the token was kept";
    // A knob stays as set, so it goes back to normal before the next round:
    // "tokenCredentials=reject" is undone by "tokenCredentials=ok". Otherwise an earlier failure
    // could hide the one being tested.
    ASSERT_TRUE(SetKnob(knob.substr(0, knob.find('=')) + "=ok"));
  }
  // The kept token is not just unchanged but still accepted by the service after the failed
  // sign-ins.
  EXPECT_EQ(NoteStoreFor(second), standIn_.BaseUrl() + "/shard/s1/notestore");
}

class StallingStandInTest : public StandInSignInTest {
 protected:
  StallingStandInTest() : StandInSignInTest({"--hang-seconds", "30"}) {}
};

TEST_F(StallingStandInTest, AStalledServiceEndsTheSignInWithinTheTimeOut) {
  state_.config.stallTimeoutSeconds = 1;
  // The first knob stalls the opening request; the second lets that one succeed and stalls the
  // exchange for the token.
  for (const std::string knob : {"temporaryCredentials=hang", "tokenCredentials=hang"}) {
    ASSERT_TRUE(SetKnob(knob));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SignIn(), 1) << knob;
    const auto took = std::chrono::steady_clock::now() - start;
    // The limit leaves a slow machine ample room over the one-second time-out and still stays far
    // below the 30-second hang.
    EXPECT_LT(took, std::chrono::seconds(10)) << knob;
    EXPECT_TRUE(state_.app.AuthenticationToken.empty());
    ASSERT_TRUE(SetKnob(knob.substr(0, knob.find('=')) + "=ok"));
  }
}

class InteractiveStandInTest : public StandInSignInTest {
 protected:
  InteractiveStandInTest() : StandInSignInTest({"--interactive"}) {}
};

// An array and not a pointer, because a test below takes its length with sizeof. The address to
// open starts right after the final newline.
constexpr char kPrompt[] =
    "Open this address in a web browser, sign in, then paste the address you end on:\n";

TEST_F(InteractiveStandInTest, ThePersonCancelsOrStopsTyping) {
  struct Case {
    const char* label;
    std::string typed;
  };
  // Addresses that are not the callback do not end the prompt, so the third case runs on until its
  // input does. The fourth reaches the callback but brings no verifier, which ends the sign-in
  // without a token.
  const std::vector<Case> cases = {
      {"an empty line", "\n"},
      {"the end of input", ""},
      {"pages on the way, then the end of input", "http://127.0.0.1:1/a\nhttp://127.0.0.1:1/b\n"},
      {"the callback without verifier",
       standIn_.BaseUrl() + "/Home.action?action=oauthCallback&oauth_token=x\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SignIn(c.typed), 1) << c.label;
    EXPECT_THAT(output_.str(), ::testing::StartsWith(kPrompt + standIn_.BaseUrl() +
                                                     "/OAuth.action?oauth_token=qb-tmp-"))
        << c.label;
  }
  EXPECT_TRUE(state_.app.AuthenticationToken.empty());
  ASSERT_EQ(standIn_.Stop(), 0);
  // Four temporary-credentials requests and not one for token credentials.
  EXPECT_EQ(Count(standIn_.Stderr(), "GET /oauth -> "), cases.size());
}

TEST_F(InteractiveStandInTest, ThePersonSignsInInABrowserAndPastesTheAddress) {
  // Reads the prompt, approves the page as a browser would, and types the
  // address the browser ends on.
  LineSource person([&]() -> std::optional<std::string> {
    // This runs inside ShowConfigUI, at its first read from the input, so the prompt has to be in
    // output_ by then.
    const std::string said = output_.str();
    const std::size_t at = said.find(kPrompt);
    // Without a prompt the person types nothing: the input ends and the sign-in fails instead of
    // waiting.
    if (at == std::string::npos) {
      return std::nullopt;
    }
    // sizeof counts the terminating zero as well, hence the minus one.
    const std::string page = said.substr(at + sizeof kPrompt - 1);
    // Cuts the service address off the front and stops at the line end, leaving
    // "/OAuth.action?oauth_token=..."; the client already knows the host and needs only the path.
    const std::string path =
        page.substr(standIn_.BaseUrl().size(), page.find('\n') - standIn_.BaseUrl().size());
    // The redirect itself is wanted, not the page behind it: its Location is the address a browser
    // would end on, with the verifier in it.
    const auto approved = client_->Get(path + "&authorize=1");
    if (!approved || approved->status != 302) {
      return std::nullopt;
    }
    return approved->get_header_value("Location") + "\n";
  });
  std::istream in(&person);
  // Called directly, since SignIn takes its input as finished text and this answer depends on the
  // prompt.
  ASSERT_EQ(entry::ShowConfigUI(state_, in, output_), 0) << output_.str();
  EXPECT_FALSE(NoteStoreFor(state_.app.AuthenticationToken).empty());
}

class TlsStandInTest : public StandInSignInTest {
 protected:
  TlsStandInTest() : StandInSignInTest({"--tls"}) {}
};

TEST_F(TlsStandInTest, SignsInOverTlsOnlyWithTheServiceCertificateTrusted) {
  // Makes sure the checks below are about TLS and not about a plain HTTP service.
  ASSERT_THAT(standIn_.BaseUrl(), ::testing::StartsWith("https://"));
  EXPECT_EQ(SignIn(), 1) << "an unknown certificate is refused";
  // The same module state signs in once the certificate is named, so the refused attempt leaves
  // nothing behind that blocks a later one.
  state_.config.caFile = (standIn_.DataDir() / "cert.pem").string();
  EXPECT_EQ(SignIn(), 0) << output_.str();
  EXPECT_FALSE(state_.app.AuthenticationToken.empty());
}

}  // namespace
}  // namespace quillbox::test
