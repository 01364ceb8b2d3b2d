// Faults on the wire, one table: every way the network or the service can
// fail a request, each tried on a send (DPA_SendDocument) and on a sign-in
// (DPA_ShowConfigUI) in the same module state. Each ends within the
// configured time-outs with 1, shows the upload failure once for a send
// (the console form: one line on standard error) and nothing for a
// sign-in, leaves the queue empty, and the next send to a working service
// goes through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "loopback.h"
#include "plugin/entry_points.h"
#include "standin_client.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// With both time-outs at 2, kBound comes to 2 + 2 + 4 = 8 seconds.
constexpr long kConnectSeconds = 2;
constexpr long kStallSeconds = 2;
// Time-outs plus room for a loaded machine; far below any hang.
constexpr auto kBound = std::chrono::seconds(kConnectSeconds + kStallSeconds + 4);

// Compared as a whole with the captured output, so a second message or any stray line fails the
// case too.
constexpr char kFailureLine[] = "Evernote: Failed to upload the file\n";

// Where a case sends the plug-in, and what keeps that peer alive.
struct Target {
  std::string serviceUrl;
  std::string caFile;
  // When unset, the test leaves the http_proxy variable as it finds it.
  std::optional<std::string> httpProxy;
  std::shared_ptr<void> peer;
};

template <typename T, typename... Args>
std::shared_ptr<T> Keep(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

// An httplib server on loopback answering every request with `answer`.
Target Answering(std::function<void(const httplib::Request&, httplib::Response&)> answer,
                 const std::optional<CertificateFiles>& tls = std::nullopt,
                 const std::string& host = "127.0.0.1") {
  auto server = tls ? Keep<HttpServer>(tls->certificate, tls->key) : Keep<HttpServer>();
  // Both methods get the same handler, and they are registered before the server starts.
  server->Server().Get(".*", answer);
  server->Server().Post(".*", answer);
  server->Start();
  return {server->Url(host), "", std::nullopt, server};
}

Target StatusEverywhere(int status) {
  return Answering([status](const httplib::Request& req, httplib::Response& res) {
    // The target of the 302 answers 404, so a client that follows the redirect ends on an error as
    // well instead of going round in a loop.
    if (req.path == "/moved") {
      res.status = 404;
      return;
    }
    res.status = status;
    if (status == 302) {
      res.set_header("Location", "/moved");
    }
    res.set_content("status " + std::to_string(status) + "\n", "text/plain");
  });
}

Target Scripted(std::vector<std::string> pieces) {
  auto peer = Keep<ScriptedPeer>(std::move(pieces), std::chrono::milliseconds(0));
  return {"http://127.0.0.1:" + std::to_string(peer->Port()), "", std::nullopt, peer};
}

// A stand-in with knobs set from the start.
Target StandInWith(std::vector<std::string> knobs) {
  // Two knobs a and b give: --hang-seconds 30 --knob a --knob b. The 30 seconds lie well beyond
  // the 8 of kBound, so a hanging case passes only if the client's own time-out ends it.
  std::vector<std::string> args = {"--hang-seconds", "30"};
  for (const auto& knob : knobs) {
    args.push_back("--knob");
    args.push_back(knob);
  }
  auto standIn = Keep<StandIn>(args);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a Target.
  EXPECT_TRUE(standIn->Started());
  return {standIn->BaseUrl(), "", std::nullopt, standIn};
}

// The address always uses "localhost", so any other certifiedName gives a name mismatch. With
// trusted set, the self-signed certificate serves as its own CA file, which leaves expiry or the
// name as the only thing wrong with it.
Target Tls(const fs::path& folder, const std::string& certifiedName, bool expired, bool trusted) {
  const CertificateFiles files = MakeSelfSignedCertificate(folder, certifiedName, expired);
  Target target = Answering(
      [](const httplib::Request&, httplib::Response& res) {
        res.set_content("oauth_token=t&oauth_token_secret=s", "text/plain");
      },
      files, "localhost");
  if (trusted) {
    target.caFile = files.certificate.string();
  }
  return target;
}

// make runs inside the test loop, so a case's peer starts only when its turn comes. It gets a
// folder for certificates and the address of the working service, which the proxy cases use.
struct WireCase {
  const char* name;
  std::function<Target(const fs::path& folder, const std::string& healthyUrl)> make;
  bool sendIsQuiet = false;  // the service answered, and the design ends the send quietly
};

// Built once, on the first call. The table holds only the functions that make the targets, so no
// server is running because of it.
const std::vector<WireCase>& Cases() {
  static const std::vector<WireCase> cases = {
      {"the service stopped",
       [](const fs::path&, const std::string&) {
         StandIn gone;
         Target target{gone.BaseUrl(), "", std::nullopt, nullptr};
         gone.Stop();
         return target;
       }},
      {"connection refused",
       [](const fs::path&, const std::string&) {
         return Target{"http://127.0.0.1:" + std::to_string(UnusedPort()), "", std::nullopt,
                       nullptr};
       }},
      {"a host name that does not resolve",
       [](const fs::path&, const std::string&) {
         // The .invalid top-level domain is reserved and never resolves.
         return Target{"http://quillbox-test.invalid", "", std::nullopt, nullptr};
       }},
      {"a stall before the headers",
       [](const fs::path&, const std::string&) {
         auto silent = Keep<SilentListener>();
         return Target{"http://127.0.0.1:" + std::to_string(silent->Port()), "", std::nullopt,
                       silent};
       }},
      {"a stall in the middle of the body",
       [](const fs::path&, const std::string&) {
         // The headers are complete and promise 4096 bytes, but only the first few follow, so the
         // client is left waiting in the body and the stall time-out has to end it.
         return Scripted(
             {"HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\n"
              "Content-Length: 4096\r\n\r\n\x80\x01\x00\x02"});
       }},
      {"a stall the stand-in is told to make",
       [](const fs::path&, const std::string&) {
         // Two knobs, because the two calls meet the service at different points: the send first
         // asks for getNoteStoreUrl, the sign-in for temporaryCredentials.
         return StandInWith({"getNoteStoreUrl=hang", "temporaryCredentials=hang"});
       }},
      {"HTTP 500", [](const fs::path&, const std::string&) { return StatusEverywhere(500); }},
      {"HTTP 503", [](const fs::path&, const std::string&) { return StatusEverywhere(503); }},
      {"HTTP 302", [](const fs::path&, const std::string&) { return StatusEverywhere(302); }},
      {"a truncated reply",
       [](const fs::path&, const std::string&) {
         return StandInWith({"getNoteStoreUrl=close", "temporaryCredentials=close"});
       }},
      {"a reply that is not HTTP",
       [](const fs::path&, const std::string&) {
         return Scripted({"SSH-2.0-OpenSSH_9.2\r\n\x16\x03\x01 not a reply\r\n\r\n"});
       }},
      {"a 200 whose body is garbage",
       [](const fs::path&, const std::string&) {
         return Answering([](const httplib::Request&, httplib::Response& res) {
           // The length is passed explicitly because the body contains a zero byte, at which a
           // plain C string would end. Status and content type are those of a good reply, so only
           // reading the body can reveal the fault.
           res.set_content(std::string("\x80\x01\x00\x02\xff\xff\xff\xf0garbage", 16),
                           "application/x-thrift");
         });
       }},
      {"TLS with an untrusted certificate",
       [](const fs::path& folder, const std::string&) {
         return Tls(folder, "localhost", false, false);
       }},
      {"TLS with an expired certificate",
       [](const fs::path& folder, const std::string&) {
         return Tls(folder, "localhost", true, true);
       }},
      {"TLS with a certificate for another host",
       [](const fs::path& folder, const std::string&) {
         return Tls(folder, "elsewhere.invalid", false, true);
       }},
      {"an http_proxy that refuses",
       [](const fs::path&, const std::string& healthy) {
         // The service address is the working one, so the proxy alone is at fault.
         return Target{healthy, "", "http://127.0.0.1:" + std::to_string(UnusedPort()), nullptr};
       }},
      {"an http_proxy that stalls",
       [](const fs::path&, const std::string& healthy) {
         auto silent = Keep<SilentListener>();
         return Target{healthy, "", "http://127.0.0.1:" + std::to_string(silent->Port()), silent};
       }},
      // The user store answers, with an exception instead of an address:
      // the send ends quietly, as for a refused token.
      {"getNoteStoreUrl answers with an exception",
       [](const fs::path&, const std::string&) {
         return StandInWith({"getNoteStoreUrl=system-error", "temporaryCredentials=system-error"});
       },
       /*sendIsQuiet=*/true},
  };
  return cases;
}

class WireFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(healthy_.Started());
    scan_ = folder_.WriteFile("scan.pdf", "%PDF-1.4 a scan");
    state_.languageId = 1033;
    state_.config.consumerKey = kConsumerKey;
    state_.config.consumerSecret = kConsumerSecret;
    // The console form writes its message to standard error, where Send can capture it.
    state_.config.ui = platform::UiKind::kConsole;
    state_.config.connectTimeoutSeconds = kConnectSeconds;
    state_.config.stallTimeoutSeconds = kStallSeconds;
    state_.messageBoxes = platform::MakeMessageBoxes(platform::UiKind::kConsole);
  }

  // Leaving out caFile clears the one set by the case before, so the working service is reached
  // without a leftover certificate file.
  void Point(const std::string& serviceUrl, const std::string& caFile = "") {
    state_.config.serviceUrl = serviceUrl;
    state_.config.caFile = caFile;
  }

  struct Outcome {
    // Neither 0 nor 1, the two results the test expects, so a value that was never set cannot pass
    // for either.
    int32_t result = -1;
    std::string shown;  // standard error and the console form's output
    Clock::duration took{};
  };

  Outcome Send() {
    const WideString job = u"<Job><File LocalPathName=\"" + FromUtf8(scan_.string()) +
                           u"\" DestinationFileName=\"scan.pdf\"/></Job>";
    Outcome outcome;
    const auto start = Clock::now();
    ::testing::internal::CaptureStderr();
    outcome.result = entry::SendDocument(state_, job, nullptr);
    outcome.shown = ::testing::internal::GetCapturedStderr();
    outcome.took = Clock::now() - start;
    return outcome;
  }

  Outcome SignIn() {
    // The input is empty, so the console form meets the end of input at once and can never wait
    // for someone to type.
    std::istringstream in;
    std::ostringstream out;
    Outcome outcome;
    const auto start = Clock::now();
    ::testing::internal::CaptureStderr();
    outcome.result = entry::ShowConfigUI(state_, in, out);
    // Joins both places the form can write to, so one comparison with "" covers them.
    outcome.shown = ::testing::internal::GetCapturedStderr() + out.str();
    outcome.took = Clock::now() - start;
    return outcome;
  }

  std::size_t StoredNotes() {
    const auto res = healthy_.Client()->Get("/_standin/notes");
    std::size_t count = 0;
    if (res && res->status == 200) {
      for (char c : res->body) {
        count += c == '\n' ? 1 : 0;
      }
    }
    return count;
  }

  TempDir folder_;
  StandIn healthy_;
  fs::path scan_;
  ModuleState state_;
};

TEST_F(WireFaultsTest, EveryFaultEndsInTimeTellsTheSendOnceAndTheNextSendWorks) {
  std::size_t notes = 0;
  for (const WireCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Declared before the target, so it is destroyed after it and the certificate files outlive
    // the server that uses them.
    TempDir certificates;
    const Target target = c.make(certificates.Path(), healthy_.BaseUrl());
    std::optional<ScopedEnv> proxy;
    if (target.httpProxy) {
      proxy.emplace("http_proxy", *target.httpProxy);
    }
    Point(target.serviceUrl, target.caFile);

    // Set anew for each case, so the send starts signed in and gets as far as the wire.
    state_.app.AuthenticationToken = Ascii(kTestToken);
    const Outcome sent = Send();
    EXPECT_EQ(sent.result, 1);
    EXPECT_EQ(sent.shown, c.sendIsQuiet ? "" : kFailureLine);
    EXPECT_LT(sent.took, kBound);
    EXPECT_TRUE(state_.app.Queue.empty());

    // The sign-in starts without a token, so the token still being empty afterwards shows that a
    // failed sign-in stored nothing.
    state_.app.AuthenticationToken.clear();
    const Outcome signedIn = SignIn();
    EXPECT_EQ(signedIn.result, 1);
    EXPECT_EQ(signedIn.shown, "") << "a failed sign-in shows nothing";
    EXPECT_LT(signedIn.took, kBound);
    EXPECT_TRUE(state_.app.AuthenticationToken.empty());

    // The same module state signs in and sends to a working service.
    proxy.reset();
    Point(healthy_.BaseUrl());
    // The token is still empty here, so the send below depends on the one this sign-in stores.
    // Without it there is no point in going on.
    ASSERT_EQ(SignIn().result, 0);
    const Outcome next = Send();
    EXPECT_EQ(next.result, 0) << next.shown;
    EXPECT_EQ(next.shown, "");
    // healthy_ serves the whole loop, so its notes add up: 1 after the first case, 2 after the
    // second. A note that slipped through during a faulty send, or one sent twice, would put the
    // count out.
    EXPECT_EQ(StoredNotes(), ++notes);
  }
}

}  // namespace
}  // namespace quillbox::test
