// The sign-in through the windowed form, end to end: the built plug-in
// loaded as a host loads it, from a folder of its own with the windows
// module beside it (or without it), signing in against the stand-in on
// loopback in the WebKitGTK window on a virtual X server (the test runs
// under xvfb-run). The test acts as the person at the window: it finds the
// sign-in window among GTK's top-level windows from the main loop the
// window runs and presses the page's button or Cancel there; what the
// browser loaded is read through signal emission hooks, so the window
// carries no test hook. Every run is bounded: after a while the test
// presses Cancel itself and fails.
//
// Callback addresses hold the verifier, so they are checked, never
// printed.
//
// With QUILLBOX_TEST_SCREENSHOT=FILE.png the interactive sign-in saves a
// picture of the screen showing the stand-in's Authorize page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk_windows.h"
#include "http/loopback.h"
#include "standin_client.h"
#include "support/plugin_loader.h"
#include "support/stderr_capture.h"
#include "support/texts.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr char kNoWindowsLine[] = "Quillbox: windows cannot be shown (";

// The plug-in installed in a folder of its own, as a host ships it, and
// loaded with the configuration a person would set. A fresh file each
// time, so each load has module state of its own; the windows module is
// linked in, not copied, so the process loads it once.
class InstalledPlugin {
 public:
  struct Options {
    bool withWindowsModule = true;
    std::string caFile;
  };

  InstalledPlugin(const StandIn& standIn, const Options& options)
      : service_("QUILLBOX_SERVICE_URL", standIn.BaseUrl()),
        key_("QUILLBOX_CONSUMER_KEY", std::string(kConsumerKey)),
        secret_("QUILLBOX_CONSUMER_SECRET", std::string(kConsumerSecret)),
        ui_("QUILLBOX_UI", std::string("gtk")),
        caFile_("QUILLBOX_CA_FILE",
                options.caFile.empty() ? std::nullopt : std::optional(options.caFile)),
        connect_("QUILLBOX_CONNECT_TIMEOUT", std::string("5")),
        stall_("QUILLBOX_STALL_TIMEOUT", std::string("5")) {
    const fs::path built = fs::path(QUILLBOX_PLUGIN_PATH).parent_path();
    fs::copy_file(QUILLBOX_PLUGIN_PATH, dir_.Path() / "Quillbox.dpm");
    fs::copy_file(built / "liboleaut.so", dir_.Path() / "liboleaut.so");
    if (options.withWindowsModule) {
      fs::create_symlink(built / "QuillboxWindows.so", dir_.Path() / "QuillboxWindows.so");
    }
  }

  // Loads it; the configuration is read now.
  LoadedPlugin& Load() {
    plugin_ =
        std::make_unique<LoadedPlugin>(/*fresh=*/false, (dir_.Path() / "Quillbox.dpm").string());
    if (plugin_->Loaded()) {
      plugin_->Initialize(0, 0);
    }
    return *plugin_;
  }

  // A job of one small PDF file.
  std::u16string OneFileJob() {
    const fs::path scan = dir_.Path() / "scan.pdf";
    { std::ofstream(scan) << "%PDF-1.4 scan"; }
    return u"<Job><File LocalPathName=\"" + FromUtf8(scan.string()) +
           u"\" DestinationFileName=\"scan.pdf\"/></Job>";
  }

 private:
  TempDir dir_;
  ScopedEnv service_, key_, secret_, ui_, caFile_, connect_, stall_;
  std::unique_ptr<LoadedPlugin> plugin_;
};

// The person at the sign-in window: `act` is offered the window every
// 50 ms while it shows a page that has finished loading, until it says it
// is done. After `limit` the person gives up and presses Cancel.
class Person {
 public:
  using Act = std::function<bool(const Shown&)>;

  explicit Person(Act act = nullptr, std::chrono::seconds limit = std::chrono::seconds(20))
      : act_(std::move(act)),
        deadline_(std::chrono::steady_clock::now() + limit),
        looking_(50, [this] { return Look(); }) {}

  bool sawWindow = false;
  bool gaveUp = false;

 private:
  bool Look() {
    const Shown shown = FindSignInWindow();
    if (shown.view == nullptr) {
      return false;
    }
    sawWindow = true;
    if (std::chrono::steady_clock::now() > deadline_) {
      gaveUp = true;
      gtk_button_clicked(GTK_BUTTON(shown.button));
      return true;
    }
    if (!act_ || webkit_web_view_is_loading(WEBKIT_WEB_VIEW(shown.view))) {
      return false;
    }
    return act_(shown);
  }

  Act act_;
  std::chrono::steady_clock::time_point deadline_;
  Repeating looking_;
};

// The view shows the stand-in's Authorize page.
bool ShowsAuthorizePage(const Shown& shown, const StandIn& standIn) {
  const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(shown.view));
  return uri != nullptr &&
         std::string(uri).rfind(standIn.BaseUrl() + "/OAuth.action?oauth_token=", 0) == 0;
}

// Whether the browser finished loading the service's callback page with a
// verifier in its address.
bool ReachedTheCallback(const WebViewLoads& loads, const StandIn& standIn) {
  const std::string callback = standIn.BaseUrl() + "/Home.action?action=oauthCallback";
  return std::any_of(loads.finished.begin(), loads.finished.end(), [&](const std::string& url) {
    return url.rfind(callback, 0) == 0 && url.find("&oauth_verifier=") != std::string::npos;
  });
}

class GtkSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no display: run under xvfb-run";
  }

  // Sends one file with the loaded plug-in; 0 when it was sent (whether
  // the note arrived is read from the stand-in's log once it has stopped).
  static int32_t Send(LoadedPlugin& plugin, InstalledPlugin& installed) {
    return plugin.SendDocument(installed.OneFileJob().c_str(), nullptr, 0);
  }
};

TEST_F(GtkSignInTest, ApprovedAtOnceInTheWebKitWindowThenTheNextSendUploads) {
  StandIn standIn;
  ASSERT_TRUE(standIn.Started());
  InstalledPlugin installed(standIn, {});
  int32_t signedIn = -1;
  int32_t sent = -1;
  bool sawWindow = false;
  bool reachedCallback = false;
  const std::string err = fixtures::StandardErrorOf([&] {
    LoadedPlugin& plugin = installed.Load();
    ASSERT_TRUE(plugin.Loaded());
    const WebViewLoads loads;
    {
      const Person person;
      signedIn = plugin.ShowConfigUI(nullptr);
      sawWindow = person.sawWindow;
      EXPECT_FALSE(person.gaveUp);
    }
    reachedCallback = ReachedTheCallback(loads, standIn);
    sent = Send(plugin, installed);
  });
  EXPECT_EQ(signedIn, 0);
  EXPECT_TRUE(sawWindow) << "the sign-in ran in the WebKit window";
  EXPECT_TRUE(reachedCallback);
  EXPECT_EQ(err.find(kNoWindowsLine), std::string::npos);
  EXPECT_EQ(sent, 0);

  ASSERT_EQ(standIn.Stop(), 0);
  const std::string& log = standIn.Stderr();
  EXPECT_EQ(Count(log, "oauth: temporary credentials issued"), 1u);
  EXPECT_EQ(Count(log, "authorisation page: approved"), 1u);
  EXPECT_EQ(Count(log, "oauth: token credentials issued"), 1u);
  // The send used the token of this sign-in, and the note arrived.
  EXPECT_EQ(log.find("with a token that is not accepted"), std::string::npos);
  EXPECT_THAT(log, HasSubstr("createNote stored note"));
}

class InteractiveGtkSignInTest : public GtkSignInTest {
 protected:
  InteractiveGtkSignInTest() : standIn_({"--interactive"}) {}

  void SetUp() override {
    GtkSignInTest::SetUp();
    ASSERT_TRUE(standIn_.Started());
  }

  // DPA_ShowConfigUI with a person who, once the Authorize page shows,
  // offers the window to `press` until it says it pressed; the person
  // must not have given up, and must have pressed.
  int32_t SignInPressing(LoadedPlugin& plugin, const std::function<bool(const Shown&)>& press) {
    bool pressed = false;
    int32_t signedIn = -1;
    {
      const Person person([&](const Shown& shown) {
        if (!ShowsAuthorizePage(shown, standIn_) || !press(shown)) {
          return false;
        }
        pressed = true;
        return true;
      });
      signedIn = plugin.ShowConfigUI(nullptr);
      EXPECT_FALSE(person.gaveUp);
    }
    EXPECT_TRUE(pressed);
    return signedIn;
  }

  StandIn standIn_;
};

TEST_F(InteractiveGtkSignInTest, ThePersonPressesAuthorizeOnThePage) {
  InstalledPlugin installed(standIn_, {});
  LoadedPlugin& plugin = installed.Load();
  ASSERT_TRUE(plugin.Loaded());
  const WebViewLoads loads;
  std::optional<std::chrono::steady_clock::time_point> shownSince;
  const auto pressAuthorize = [&](const Shown& shown) {
    // For a picture, give the page time to be painted first: the web
    // process paints well after the load has finished.
    if (const char* path = std::getenv("QUILLBOX_TEST_SCREENSHOT")) {
      if (!shownSince) {
        shownSince = std::chrono::steady_clock::now();
      }
      if (std::chrono::steady_clock::now() - *shownSince < std::chrono::seconds(2)) {
        return false;
      }
      SaveScreenshot(path);
    }
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(shown.view),
                                        "document.getElementById('authorize').click();", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
  };
  EXPECT_EQ(SignInPressing(plugin, pressAuthorize), 0);
  EXPECT_TRUE(ReachedTheCallback(loads, standIn_));
  EXPECT_EQ(Send(plugin, installed), 0);

  ASSERT_EQ(standIn_.Stop(), 0);
  const std::string& log = standIn_.Stderr();
  EXPECT_EQ(Count(log, "GET /OAuth.action -> 200"), 1u) << "the Authorize page was shown";
  EXPECT_EQ(Count(log, "authorisation page: approved"), 1u);
  EXPECT_EQ(Count(log, "oauth: token credentials issued"), 1u);
  EXPECT_THAT(log, HasSubstr("createNote stored note"));
}

TEST_F(InteractiveGtkSignInTest, ThePersonPressesCancel) {
  InstalledPlugin installed(standIn_, {});
  LoadedPlugin& plugin = installed.Load();
  ASSERT_TRUE(plugin.Loaded());
  const auto pressCancel = [](const Shown& shown) {
    gtk_button_clicked(GTK_BUTTON(shown.button));
    return true;
  };
  EXPECT_EQ(SignInPressing(plugin, pressCancel), 1);
  // The window is gone once the sign-in has ended.
  EXPECT_EQ(FindSignInWindow().window, nullptr);

  ASSERT_EQ(standIn_.Stop(), 0);
  const std::string& log = standIn_.Stderr();
  EXPECT_EQ(Count(log, "GET /OAuth.action -> 200"), 1u) << "the Authorize page was shown";
  // The temporary-credentials request alone: no token request was made.
  EXPECT_EQ(Count(log, "GET /oauth -> "), 1u);
  EXPECT_EQ(Count(log, "oauth: token credentials issued"), 0u);
  EXPECT_EQ(Count(log, "authorisation page: approved"), 0u);
}

TEST_F(GtkSignInTest, OverTlsTheWindowTrustsTheConfiguredCertificates) {
  // Without the stand-in's certificate configured, the plug-in's first
  // request is refused already and no window opens; the window's own
  // refusal of a page that does not verify is tested with the window.
  const struct {
    const char* what;
    bool trusted;
    int32_t result;
  } kCases[] = {
      {"the service's certificate configured", true, 0},
      {"no extra certificates", false, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StandIn standIn({"--tls"});
    ASSERT_TRUE(standIn.Started());
    ASSERT_THAT(standIn.BaseUrl(), ::testing::StartsWith("https://"));
    InstalledPlugin installed(
        standIn, {.withWindowsModule = true,
                  .caFile = c.trusted ? (standIn.DataDir() / "cert.pem").string() : ""});
    LoadedPlugin& plugin = installed.Load();
    ASSERT_TRUE(plugin.Loaded());
    const WebViewLoads loads;
    int32_t signedIn = -1;
    {
      const Person person;
      signedIn = plugin.ShowConfigUI(nullptr);
      EXPECT_EQ(person.sawWindow, c.trusted);
      EXPECT_FALSE(person.gaveUp);
    }
    EXPECT_EQ(signedIn, c.result);
    EXPECT_EQ(ReachedTheCallback(loads, standIn), c.trusted);
    EXPECT_TRUE(loads.failed.empty()) << "a page of the sign-in failed to load";
    if (c.trusted) {
      EXPECT_EQ(Send(plugin, installed), 0);
    }
    ASSERT_EQ(standIn.Stop(), 0);
    EXPECT_EQ(Count(standIn.Stderr(), "oauth: token credentials issued"), c.trusted ? 1u : 0u);
    EXPECT_EQ(Count(standIn.Stderr(), "createNote stored note"), c.trusted ? 1u : 0u);
  }
}

TEST_F(GtkSignInTest, WithoutTheWindowsModuleTheConsoleFormSignsIn) {
  // A display is there and windows are asked for, but the plug-in was
  // installed without its windows module.
  StandIn standIn;
  ASSERT_TRUE(standIn.Started());
  InstalledPlugin installed(standIn, {.withWindowsModule = false, .caFile = ""});
  int32_t signedIn = -1;
  int32_t sent = -1;
  const WebViewLoads loads;
  const std::string err = fixtures::StandardErrorOf([&] {
    LoadedPlugin& plugin = installed.Load();
    ASSERT_TRUE(plugin.Loaded());
    signedIn = plugin.ShowConfigUI(nullptr);
    sent = Send(plugin, installed);
  });
  EXPECT_EQ(signedIn, 0);
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(loads.finished.empty()) << "no web view loaded anything";
  // One line, saying why, and nothing else.
  EXPECT_EQ(Count(err, "\n"), 1u) << err;
  EXPECT_EQ(err.rfind(kNoWindowsLine, 0), 0u) << err;
  EXPECT_THAT(err, HasSubstr("QuillboxWindows.so"));
  EXPECT_THAT(err, HasSubstr("using the console instead"));

  ASSERT_EQ(standIn.Stop(), 0);
  const std::string& log = standIn.Stderr();
  EXPECT_EQ(Count(log, "oauth: token credentials issued"), 1u);
  EXPECT_THAT(log, HasSubstr("createNote stored note"));
}

}  // namespace
}  // namespace quillbox::test
