// dpa-host signing in against the stand-in, as a person at a terminal
// would: one sign-in serving the sends that follow in the same loaded
// plug-in, the console prompt sharing standard input with the host's
// shell, and no secret anywhere the plug-in or the host writes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin_client.h"
#include "support/texts.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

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
  const std::vector<std::string> outLines = Lines(run.out);
  EXPECT_EQ(std::count(outLines.begin(), outLines.end(), "sent"), 2);

  std::vector<std::pair<std::string, std::string>> texts = {
      {"standard output", run.out}, {"standard error", run.err}, {"the stand-in's log", log}};
  for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
    if (entry.is_regular_file()) {
      texts.emplace_back(entry.path().string(), ReadFile(entry.path()));
    }
  }
  EXPECT_GE(texts.size(), 5u) << "the host stored its settings and the scan is there";
  EXPECT_THAT(Leaks(secrets, texts), ::testing::IsEmpty());
}

// A host that crashes while it holds a token writes no core, and a run
// that fails prints no secret either; the stored settings stay the
// owner's alone throughout.
TEST_F(HostSignInTest, ACrashOrAFailedRunLeavesNoSecretAndTheSettingsStayPrivate) {
  const fs::path settingsDir = dir_.Path() / "config";
  ASSERT_EQ(Host({"settings", "--set", "RemoteFolder=" + (dir_.Path() / "remote").string()}).status,
            0);

  // A shell reading from a FIFO the test keeps open, started in a folder
  // of its own, so a core written to the working folder would land there.
  const fs::path crashDir = dir_.Path() / "crash";
  fs::create_directories(crashDir);
  const fs::path input = dir_.Path() / "shell-input";
  ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
  const int writer = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ChildProcess::Options options;
  options.args = {"/bin/sh",
                  "-c",
                  "cd \"$0\" && exec \"$1\" shell < \"$2\"",
                  crashDir.string(),
                  QUILLBOX_HOST_PATH,
                  input.string()};
  options.setEnv = {{"QUILLBOX_SERVICE_URL", standIn_.BaseUrl()},
                    {"QUILLBOX_CONSUMER_KEY", kConsumerKey},
                    {"QUILLBOX_CONSUMER_SECRET", kConsumerSecret},
                    {"QUILLBOX_STALL_TIMEOUT", "5"},
                    {"XDG_CONFIG_HOME", settingsDir.string()}};
  ChildProcess shell(options);
  const std::string commands = "signin\nsend " + scan_.string() + "\n";
  ASSERT_EQ(::write(writer, commands.data(), commands.size()),
            static_cast<ssize_t>(commands.size()));
  // Once the note has arrived, the host holds the token.
  bool arrived = false;
  for (int i = 0; i < 300 && !arrived; ++i) {
    const auto notes = standIn_.Client()->Get("/_standin/notes");
    arrived = notes && notes->status == 200 && !notes->body.empty();
    if (!arrived) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_TRUE(arrived) << shell.Stderr();

  // No core of any size, and not dumpable: not even a core handler
  // program gets its memory, nor another process of the same user.
  const std::string limits = ReadFile("/proc/" + std::to_string(shell.Pid()) + "/limits");
  EXPECT_THAT(limits, ::testing::ContainsRegex("Max core file size +0 +0 "));
  struct stat proc {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(shell.Pid())).c_str(), &proc), 0);
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build stays dumpable (its leak check attaches to the
  // process), and AddressSanitizer ends a crashed program with status 1.
  constexpr int kCrashStatus = 1;
#else
  if (::geteuid() != 0) {
    EXPECT_EQ(proc.st_uid, 0u)
        << "a process that is not dumpable has its /proc entry owned by root";
  }
  constexpr int kCrashStatus = 128 + SIGSEGV;
#endif
  shell.Signal(SIGSEGV);
  EXPECT_EQ(shell.Wait(std::chrono::seconds(20)), kCrashStatus);
  ::close(writer);
  for (const auto& entry : fs::directory_iterator(crashDir)) {
    ADD_FAILURE() << "the crash left " << entry.path().filename();
  }

  // A run that fails: the sign-in works, the note is refused.
  ASSERT_TRUE(standIn_.Client()->Post("/_standin/knob?createNote=reject", "", "text/plain"));
  const RunResult failed = Host({"send", "--signin", scan_.string()});
  EXPECT_NE(failed.status, 0);
  EXPECT_THAT(failed.err, HasSubstr("Evernote: Failed to upload the file\n"));

  const std::vector<std::string> secrets = Secrets();
  ASSERT_GE(secrets.size(), 1u + 2 * 6) << "two sign-ins: secret, verifier, token each";
  std::vector<std::pair<std::string, std::string>> texts = {
      {"the crashed run's output", shell.Stdout()},
      {"the crashed run's errors", shell.Stderr()},
      {"the failed run's output", failed.out},
      {"the failed run's errors", failed.err}};
  for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
    if (entry.is_regular_file()) {
      texts.emplace_back(entry.path().string(), ReadFile(entry.path()));
    }
  }
  EXPECT_THAT(Leaks(secrets, texts), ::testing::IsEmpty());

  int stored = 0;
  for (const auto& entry : fs::recursive_directory_iterator(settingsDir)) {
    if (entry.is_regular_file()) {
      ++stored;
      EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << entry.path();
    }
  }
  EXPECT_GE(stored, 1) << "the host stored its settings";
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
