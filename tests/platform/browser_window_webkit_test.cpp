// The WebKitGTK sign-in window, in a real window on an X server (the test
// runs under xvfb-run), made through the windows module as the plug-in
// makes it. Pages come from two servers of the test's own on loopback, so
// one frame is of another origin than the page around it. Timers press
// the Cancel button or the close box as a person would; a watchdog ends
// every run after a bounded time.
//
// Pages over TLS come from a server with a certificate of the test's own,
// which the window trusts only through the extra certificates it is given.
//
// With QUILLBOX_TEST_SCREENSHOT=FILE.png the first test saves a picture of
// the screen while the window shows its page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtk_windows.h"
#include "http/loopback.h"
#include "platform/browser_window.h"
#include "support/temp_dir.h"

namespace quillbox::platform {
namespace {

using test::FindSignInWindow;
using test::HttpServer;
using test::Later;
using test::SaveScreenshot;
using test::Shown;

constexpr int32_t kWatchdogResult = 99;

// Serves a page holding two frames: one from the same server, one from
// `other`.
void ServePages(HttpServer& page, HttpServer& other) {
  // One request per connection: the browser keeps idle connections open,
  // which would hold up each server's stop by its keep-alive time.
  page.Server().set_keep_alive_max_count(1);
  other.Server().set_keep_alive_max_count(1);
  page.Server().Get("/", [&other](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<!DOCTYPE html><html><head><title>Sign in</title></head><body>"
        "<h1>Sign in to the test service</h1>"
        "<p>The page of the sign-in window, with two frames below.</p>"
        "<iframe src=\"/inner?frame=same\" width=\"300\" height=\"120\"></iframe>"
        "<iframe src=\"" +
            other.Url() +
            "/outer?frame=other&amp;x=1\" width=\"300\" height=\"120\"></iframe>"
            "</body></html>",
        "text/html");
  });
  const auto frame = [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(
        "<!DOCTYPE html><html><body><p>Frame " + request.path + "</p></body></html>", "text/html");
  };
  page.Server().Get("/inner", frame);
  page.Server().Get("/Home.action", frame);
  other.Server().Get("/outer", frame);
}

// The window's owner for one run: records every completed document and
// hands each to `onComplete`.
class Owner : public BrowserWindow::Events {
 public:
  std::string startUrl;
  std::function<void(BrowserWindow&, const std::string&)> onComplete;
  std::vector<std::string> completed;

  void Started(BrowserWindow& window) override {
    window_ = &window;
    watchdog_ = g_timeout_add_seconds(20, Watchdog, this);
    window.Navigate(FromUtf8(startUrl));
  }
  void DocumentComplete(BrowserWindow& window, WideView url) override {
    completed.push_back(ToUtf8(url));
    if (onComplete) {
      onComplete(window, completed.back());
    }
  }
  ~Owner() override {
    if (watchdog_ != 0) {
      g_source_remove(watchdog_);
    }
  }

 private:
  static gboolean Watchdog(gpointer self) {
    auto* owner = static_cast<Owner*>(self);
    owner->watchdog_ = 0;
    ADD_FAILURE() << "the run did not end in time";
    owner->window_->End(kWatchdogResult);
    return G_SOURCE_REMOVE;
  }

  BrowserWindow* window_ = nullptr;
  guint watchdog_ = 0;
};

GtkAllocation AllocationOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

// The browser's data folders point into a folder of the test's own, set
// before anything reads them, so a test can see what the browser writes.
class PrivateDataFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<test::TempDir>();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      const std::filesystem::path folder = root_->Path() / name;
      std::filesystem::create_directories(folder);
      setenv(name, folder.c_str(), 1);
    }
  }
  void TearDown() override { root_.reset(); }
  static const std::filesystem::path& Root() { return root_->Path(); }

 private:
  static inline std::unique_ptr<test::TempDir> root_;
};
[[maybe_unused]] ::testing::Environment* const kDataFolders =
    ::testing::AddGlobalTestEnvironment(new PrivateDataFolders);

class BrowserWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    ServePages(page_, other_);
    page_.Start();
    other_.Start();
    window_ = MakeWindowedBrowserWindow("");
    ASSERT_NE(window_, nullptr) << "the windows module made no window";
  }

  std::string PageUrl() const { return page_.Url() + "/"; }

  HttpServer page_;
  HttpServer other_;
  std::unique_ptr<BrowserWindow> window_;
  const BrowserWindowTexts texts_{u"Evernote", u"Abbrechen \u00e9"};
};

TEST_F(BrowserWindowTest, ReportsThePageAndEachFrameThenEndsWithOk) {
  const std::string same = page_.Url() + "/inner?frame=same";
  const std::string foreign = other_.Url() + "/outer?frame=other&x=1";
  Owner owner;
  owner.startUrl = PageUrl();
  Shown shown;
  GtkAllocation view{};
  GtkAllocation button{};
  GtkAllocation area{};
  std::string locationAtEnd;
  bool ending = false;
  owner.onComplete = [&](BrowserWindow& window, const std::string&) {
    const std::set<std::string> seen(owner.completed.begin(), owner.completed.end());
    if (ending || !seen.contains(PageUrl()) || !seen.contains(same) || !seen.contains(foreign)) {
      return;
    }
    ending = true;
    // Give the page a moment to be painted, look at the window, then end.
    Later(300, [&] {
      shown = FindSignInWindow();
      if (shown.view != nullptr && shown.button != nullptr) {
        view = AllocationOf(shown.view);
        button = AllocationOf(shown.button);
        area = AllocationOf(gtk_widget_get_parent(shown.view));
      }
      locationAtEnd = ToUtf8(window.LocationUrl());
      if (const char* path = std::getenv("QUILLBOX_TEST_SCREENSHOT")) {
        SaveScreenshot(path);
      }
      window.End(kDialogOk);
    });
  };

  EXPECT_EQ(window_->RunModal(texts_, owner), kDialogOk);

  EXPECT_EQ(std::multiset<std::string>(owner.completed.begin(), owner.completed.end()),
            (std::multiset<std::string>{PageUrl(), same, foreign}));
  EXPECT_EQ(locationAtEnd, PageUrl());
  ASSERT_NE(shown.window, nullptr);
  ASSERT_NE(shown.button, nullptr);
  EXPECT_STREQ(gtk_window_get_title(shown.window), "Evernote");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(shown.button)), "Abbrechen \xc3\xa9");
  EXPECT_TRUE(gtk_window_get_modal(shown.window));
  EXPECT_FALSE(gtk_window_get_resizable(shown.window));

  // The template's layout: the browser 7 units in from the top left; the
  // button's right edge under the browser's (7 + 481 = 439 + 49) and its
  // top on the browser's bottom (7 + 379 = 386); 7 units of margin to the
  // window's right (488 + 7 = 495) and 6 below the button (400 + 6 = 406),
  // less than the 7 at the top. One pixel of rounding either way.
  EXPECT_GT(view.x - area.x, 0);
  EXPECT_GT(view.width, 400);
  EXPECT_NEAR(button.x + button.width, view.x + view.width, 1);
  EXPECT_NEAR(button.y, view.y + view.height, 1);
  EXPECT_NEAR(area.x + area.width, view.x + view.width + (view.x - area.x), 1);
  EXPECT_LE(area.y + area.height - (button.y + button.height), view.y - area.y);
  EXPECT_LT(button.width, view.width / 5);
}

TEST_F(BrowserWindowTest, CancelButtonAndCloseBoxEndWithCancel) {
  const struct {
    const char* what;
    std::function<void(const Shown&)> press;
  } kCases[] = {
      {"Cancel button", [](const Shown& shown) { gtk_button_clicked(GTK_BUTTON(shown.button)); }},
      {"close box",
       [](const Shown& shown) {
         // What the window manager sends when the close box is pressed.
         GdkEvent* event = gdk_event_new(GDK_DELETE);
         event->any.window =
             GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(shown.window))));
         event->any.send_event = TRUE;
         gtk_main_do_event(event);
         gdk_event_free(event);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Owner owner;
    owner.startUrl = PageUrl();
    bool pressed = false;
    owner.onComplete = [&](BrowserWindow&, const std::string& url) {
      if (url != PageUrl() || pressed) {
        return;
      }
      pressed = true;
      Later(50, [&] {
        const Shown shown = FindSignInWindow();
        ASSERT_NE(shown.button, nullptr);
        c.press(shown);
      });
    };
    EXPECT_EQ(window_->RunModal(texts_, owner), kDialogCancel);
    EXPECT_TRUE(pressed);
    // The window is gone from the screen once the run is over.
    EXPECT_EQ(FindSignInWindow().window, nullptr);
  }
}

TEST_F(BrowserWindowTest, EndWhileStartingReturnsAtOnce) {
  struct EndsAtStart : BrowserWindow::Events {
    void Started(BrowserWindow& window) override { window.End(kDialogOk); }
    void DocumentComplete(BrowserWindow&, WideView) override { ++documents; }
    int documents = 0;
  } owner;
  EXPECT_EQ(window_->RunModal(texts_, owner), kDialogOk);
  EXPECT_EQ(owner.documents, 0);
}

TEST_F(BrowserWindowTest, OwnersExceptionEndsTheRunAndReachesTheCaller) {
  // A fault in the owner's handler must not unwind through GTK's C code:
  // the run ends and RunModal passes the exception on.
  Owner owner;
  owner.startUrl = PageUrl();
  owner.onComplete = [](BrowserWindow&, const std::string&) {
    throw std::runtime_error("owner failed");
  };
  EXPECT_THROW(window_->RunModal(texts_, owner), std::runtime_error);
  // The same window runs again afterwards.
  Owner again;
  again.startUrl = PageUrl();
  again.onComplete = [&](BrowserWindow& window, const std::string& url) {
    if (url == PageUrl()) {
      window.End(kDialogOk);
    }
  };
  EXPECT_EQ(window_->RunModal(texts_, again), kDialogOk);
}

TEST_F(BrowserWindowTest, KeepsNothingOnDisk) {
  // A callback address with its verifier, as the sign-in ends on it.
  const std::string callback =
      page_.Url() + "/Home.action?action=oauthCallback&oauth_token=T&oauth_verifier=qbVerifier7531";
  Owner owner;
  owner.startUrl = callback;
  owner.onComplete = [&](BrowserWindow& window, const std::string& url) {
    if (url == callback) {
      Later(500, [&window] { window.End(kDialogOk); });
    }
  };
  EXPECT_EQ(window_->RunModal(texts_, owner), kDialogOk);
  window_.reset();
  // Let the browser's processes finish what they write.
  for (const auto deadline = g_get_monotonic_time() + 1'500'000;
       g_get_monotonic_time() < deadline;) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10'000);
  }
  std::vector<std::string> holding;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(PrivateDataFolders::Root())) {
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string content = read.str();
    if (content.find("qbVerifier7531") != std::string::npos ||
        content.find("oauthCallback") != std::string::npos) {
      holding.push_back(entry.path().string());
    }
  }
  EXPECT_TRUE(holding.empty()) << ::testing::PrintToString(holding);
}

// Pages over TLS from a server whose self-signed certificate the system
// does not trust. The window shows one only when the certificate verifies
// against the configured extra certificates for the page's host name;
// otherwise the page fails, the server never sees a request, and the
// person cancels.
TEST_F(BrowserWindowTest, TrustsAnUnknownCertificateOnlyWhenItVerifiesForTheHost) {
  const test::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "service");
  std::filesystem::create_directories(dir.Path() / "other");
  const test::CertificateFiles service =
      test::MakeSelfSignedCertificate(dir.Path() / "service", "localhost");
  const test::CertificateFiles other =
      test::MakeSelfSignedCertificate(dir.Path() / "other", "localhost");
  const std::filesystem::path notPem = dir.Path() / "not-pem.txt";
  { std::ofstream(notPem) << "not a certificate\n"; }
  HttpServer tls(service.certificate, service.key);
  tls.Server().set_keep_alive_max_count(1);
  std::atomic<int> served{0};
  tls.Server().Get("/", [&served](const httplib::Request&, httplib::Response& response) {
    ++served;
    response.set_content("<!DOCTYPE html><html><body><p>Over TLS</p></body></html>", "text/html");
  });
  tls.Start();

  const struct {
    const char* what;
    std::string caFile;
    const char* host;
    bool loads;
  } kCases[] = {
      {"the server's certificate trusted", service.certificate.string(), "localhost", true},
      {"no extra certificates", "", "localhost", false},
      {"another certificate for the same name trusted", other.certificate.string(), "localhost",
       false},
      {"a host name the certificate does not hold", service.certificate.string(), "127.0.0.1",
       false},
      {"a file that is not there", (dir.Path() / "missing.pem").string(), "localhost", false},
      {"a file holding no certificate", notPem.string(), "localhost", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    served = 0;
    std::unique_ptr<BrowserWindow> window = MakeWindowedBrowserWindow(c.caFile);
    ASSERT_NE(window, nullptr);
    const test::WebViewLoads loads;
    const std::string page = tls.Url(c.host) + "/";
    Owner owner;
    owner.startUrl = page;
    owner.onComplete = [&](BrowserWindow& shown, const std::string& url) {
      if (url == page && served > 0) {
        shown.End(kDialogOk);
      }
    };
    // Once the page has failed, a person looks for a second and cancels;
    // a page loaded again in that time would be served.
    bool cancelling = false;
    const test::Repeating cancelAfterFailure(50, [&] {
      if (loads.failed.empty()) {
        return false;
      }
      cancelling = true;
      Later(1000, [] {
        const Shown shown = FindSignInWindow();
        ASSERT_NE(shown.button, nullptr);
        gtk_button_clicked(GTK_BUTTON(shown.button));
      });
      return true;
    });
    const int32_t result = window->RunModal(texts_, owner);
    if (c.loads) {
      EXPECT_EQ(result, kDialogOk);
      EXPECT_EQ(served, 1);
      EXPECT_THAT(loads.failed, ::testing::IsEmpty());
    } else {
      EXPECT_EQ(result, kDialogCancel);
      EXPECT_TRUE(cancelling);
      EXPECT_EQ(served, 0) << "a page was loaded over a certificate that does not verify";
      EXPECT_THAT(loads.failed, ::testing::Contains(page));
    }
  }
}

}  // namespace
}  // namespace quillbox::platform
