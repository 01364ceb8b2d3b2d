// dpa-host signing in against the stand-in, as a person at a terminal
// would: one sign-in serving the sends that follow in the same loaded
// plug-in, the console prompt sharing standard input with the host's
// shell, and no secret anywhere the plug-in or the host writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin_client.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The stand-in lists the secrets it issued only when asked to.
std::vector<std::string> WithSecretsListed(std::vector<std::string> args) {
  args.push_back("--list-secrets");
  return args;
}

class HostSignInTest : public ::testing::Test {
 protected:
  explicit HostSignInTest(std::vector<std::string> args = {})
      : standIn_(WithSecretsListed(std::move(args))) {}

  void SetUp() override {
    ASSERT_TRUE(standIn_.Started());
    scan_ = dir_.WriteFile("scans/scan.pdf", "%PDF-1.4 scan");
  }

  RunResult Host(const std::vector<std::string>& args, const std::string& typed = "",
                 bool withSecret = true) {
    ChildProcess::Options options;
    options.args = {QUILLBOX_HOST_PATH};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.setEnv = {{"QUILLBOX_SERVICE_URL", standIn_.BaseUrl()},
                      {"QUILLBOX_CONSUMER_KEY", kConsumerKey},
                      {"QUILLBOX_CONSUMER_SECRET", kConsumerSecret},
                      {"QUILLBOX_STALL_TIMEOUT", "5"},
                      {"QUILLBOX_CONNECT_TIMEOUT", "5"},
                      {"XDG_CONFIG_HOME", (dir_.Path() / "config").string()}};
    if (!withSecret) {
      options.setEnv.erase("QUILLBOX_CONSUMER_SECRET");
      options.unsetEnv.push_back("QUILLBOX_CONSUMER_SECRET");
    }
    options.stdinText = typed;
    return RunProgram(options, std::chrono::seconds(60));
  }

  // Every secret of this run: the consumer secret and what the stand-in
  // issued (token secrets, verifiers, tokens), as they are and encoded.
  std::vector<std::string> Secrets() {
    std::vector<std::string> secrets = {kConsumerSecret};
    const auto res = standIn_.Client()->Get("/_standin/secrets");
    EXPECT_TRUE(res && res->status == 200);
    if (res) {
      std::istringstream lines(res->body);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
          secrets.push_back(line);
          secrets.push_back(OAuthEncode(line));
        }
      }
    }
    return secrets;
  }

  // Names where a secret turned up, never the secret itself.
  static std::vector<std::string> Leaks(
      const std::vector<std::string>& secrets,
      const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<std::string> leaks;
    for (const auto& [where, text] : texts) {
      for (std::size_t i = 0; i < secrets.size(); ++i) {
        if (text.find(secrets[i]) != std::string::npos) {
          leaks.push_back("secret #" + std::to_string(i) + " in " + where);
        }
      }
    }
    return leaks;
  }

  TempDir dir_;
  StandIn standIn_;
  fs::path scan_;
};

TEST_F(HostSignInTest, OneSignInServesTheSendsOfTheShellAndNoSecretLeaks) {
  const RunResult run = Host({"shell"}, "signin\nsend " + scan_.string() + "\nsignin\nsend " +
                                            scan_.string() + "\nls\nquit\n");
  EXPECT_EQ(Count(run.out, "signed in\n"), 2u) << run.err;
  EXPECT_EQ(Count(run.out, "not signed in"), 0u) << run.err;
  EXPECT_EQ(Count(run.out, "sent\n"), 2u) << "each send ran to its end";
  EXPECT_THAT(run.out, HasSubstr("<FileList>"));

  const std::vector<std::string> secrets = Secrets();
  ASSERT_GE(secrets.size(), 1u + 2 * 6) << "two sign-ins: secret, verifier, token each";
  ASSERT_EQ(standIn_.Stop(), 0);
  const std::string& log = standIn_.Stderr();
  EXPECT_EQ(Count(log, "oauth: token credentials issued"), 2u);
  // Both sends reach the note store with the token of the sign-in before
  // them, and both notes arrive.
  EXPECT_THAT(log, HasSubstr("POST /shard/s1/notestore"));
  EXPECT_EQ(log.find("with a token that is not accepted"), std::string::npos);
  EXPECT_EQ(Count(log, "createNote stored note"), 2u);
  std::istringstream lines(run.out);
  std::size_t sent = 0;
  for (std::string line; std::getline(lines, line);) {
    sent += line == "sent" ? 1 : 0;
  }
  EXPECT_EQ(sent, 2u);

  std::vector<std::pair<std::string, std::string>> texts = {
      {"standard output", run.out}, {"standard error", run.err}, {"the stand-in's log", log}};
  for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
    if (entry.is_regular_file()) {
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      texts.emplace_back(entry.path().string(), bytes.str());
    }
  }
  EXPECT_GE(texts.size(), 5u) << "the host stored its settings and the scan is there";
  EXPECT_THAT(Leaks(secrets, texts), ::testing::IsEmpty());
}

TEST_F(HostSignInTest, SendWithSignInSignsInFirstInTheSameProcess) {
  const RunResult run = Host({"send", "--signin", scan_.string()});
  EXPECT_THAT(run.out, ::testing::StartsWith("signed in\n")) << run.err;
  EXPECT_THAT(run.out, HasSubstr("sent\n"));
  const auto signedIn = Host({"signin"});
  EXPECT_EQ(signedIn.status, 0) << signedIn.err;
  EXPECT_EQ(signedIn.out, "signed in\n");
}

TEST_F(HostSignInTest, AMissingSecretFailsAtOnceWithOneLine) {
  const RunResult run = Host({"signin"}, "", /*withSecret=*/false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "not signed in\n");
  // One line of the plug-in's; the host's hints follow it.
  EXPECT_EQ(Count(run.err, "\n") - Count(run.err, "dpa-host: "), 1u) << run.err;
  EXPECT_THAT(run.err, HasSubstr("QUILLBOX_CONSUMER_SECRET"));
  ASSERT_EQ(standIn_.Stop(), 0);
  EXPECT_EQ(standIn_.Stderr().find("/oauth"), std::string::npos) << "no request was sent";
}

class InteractiveHostSignInTest : public HostSignInTest {
 protected:
  InteractiveHostSignInTest() : HostSignInTest({"--interactive"}) {}
};

TEST_F(InteractiveHostSignInTest, ThePromptTakesOnlyItsLineFromTheShellsInput) {
  // The empty line cancels the sign-in; the shell then reads "ls".
  const RunResult run = Host({"shell"}, "signin\n\nls\nquit\n");
  EXPECT_THAT(run.out, HasSubstr("not signed in\n"));
  EXPECT_THAT(run.out, HasSubstr("<FileList>"));
  EXPECT_THAT(run.err,
              HasSubstr("Open this address in a web browser, sign in, then paste the address you "
                        "end on:\n" +
                        standIn_.BaseUrl() + "/OAuth.action?oauth_token="));
  const RunResult ended = Host({"signin"}, "");
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, "not signed in\n");
}

}  // namespace
}  // namespace quillbox::test
