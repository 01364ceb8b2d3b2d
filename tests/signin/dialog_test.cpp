// The sign-in dialog's callback rules, driven through a scripted window and
// through the console browser with a scripted transfer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "signin/console_browser_window.h"
#include "signin/sign_in_dialog.h"

namespace quillbox::test {
namespace {

using platform::kDialogCancel;
using platform::kDialogOk;

// Both marks the dialog looks for are here: the action directly after the question mark, and a
// verifier. The tests use it as a completed document, as the address a load lands on, and as typed
// text.
constexpr char16_t kCallbackWithVerifier[] =
    u"https://h.test/Home.action?action=oauthCallback&oauth_token=T&oauth_verifier=V";

TEST(DialogRulesTest, CompletedDocumentsEndTheDialogOnlyAtTheCallback) {
  struct Case {
    const char* label;
    WideString documentUrl;  // the completed document (page or frame)
    WideString location;     // the top-level page's address then
    int32_t ended;           // 0: the dialog goes on
    WideString callbackUrl;
  };
  const std::vector<Case> cases = {
      {"callback with verifier", kCallbackWithVerifier, u"https://h.test/top", kDialogOk,
       u"https://h.test/top"},
      {"callback without verifier",
       u"https://h.test/Home.action?action=oauthCallback&oauth_token=T", u"https://h.test/top",
       kDialogOk, u""},
      {"verifier without the action", u"https://h.test/x?oauth_token=T&oauth_verifier=V",
       u"https://h.test/top", 0, u""},
      {"action in other letter case",
       u"https://h.test/Home.action?action=OAuthCallback&oauth_verifier=V", u"https://h.test/top",
       0, u""},
      {"action as a later parameter", u"https://h.test/Home.action?a=1&action=oauthCallback",
       u"https://h.test/top", 0, u""},
      {"a frame's address", u"https://ads.test/frame?action=oauthCallback&oauth_verifier=V",
       u"https://h.test/page", kDialogOk, u"https://h.test/page"},
      {"empty address", u"", u"https://h.test/top", 0, u""},
      {"the login page", u"https://h.test/OAuth.action?oauth_token=T", u"https://h.test/top", 0,
       u""},
  };
  for (const auto& c : cases) {
    // The script runs inside RunModal, after Started. The location has to be set before the event
    // is raised, because the dialog reads it while handling DocumentComplete.
    auto window = std::make_unique<ScriptedWindow>([&](ScriptedWindow& w, auto& events) {
      w.location = c.location;
      events.DocumentComplete(w, c.documentUrl);
    });
    // Taken before the move, since the dialog owns the window from then on. The reference is good
    // only while the dialog keeps that window.
    ScriptedWindow& shown = *window;
    signin::CEvernoteDlg dialog(std::move(window));
    dialog.PageUrl = u"https://h.test/OAuth.action?oauth_token=T";
    const int32_t result = dialog.DoModal();
    EXPECT_EQ(shown.ended, c.ended) << c.label;
    // When End was not called, ScriptedWindow reports kDialogCancel, so ended stays 0 while the
    // result is Cancel.
    EXPECT_EQ(result, c.ended == 0 ? kDialogCancel : c.ended) << c.label;
    EXPECT_EQ(dialog.CallbackUrl, c.callbackUrl) << c.label;
  }
}

// Without a script the window raises Started and then returns Cancel at once, so everything
// checked here was set up before any page completed.
TEST(DialogTest, NavigatesToThePageAndShowsTheTexts) {
  auto window = std::make_unique<ScriptedWindow>();
  ScriptedWindow& shown = *window;
  signin::CEvernoteDlg dialog(std::move(window));
  dialog.PageUrl = u"https://h.test/OAuth.action?oauth_token=T";
  dialog.Texts = {u"Evernote", u"Abbrechen"};
  // The user closes it.
  EXPECT_EQ(dialog.DoModal(), kDialogCancel);
  EXPECT_THAT(shown.navigated, ::testing::ElementsAre(dialog.PageUrl));
  EXPECT_EQ(shown.texts.title, u"Evernote");
  EXPECT_EQ(shown.texts.cancelLabel, u"Abbrechen");
  EXPECT_EQ(dialog.CallbackUrl, u"");

  // With no window to run, DoModal still returns, and the answer is the same as for a user who
  // closed the dialog.
  signin::CEvernoteDlg windowless(nullptr);
  EXPECT_EQ(windowless.DoModal(), kDialogCancel);
}

// The console browser on scripted pages and typed lines.
class ConsoleBrowserTest : public ::testing::Test {
 protected:
  struct Outcome {
    int32_t result = 0;
    WideString callbackUrl;
  };

  // Runs one dialog over the given input. The clear is needed because an earlier run may have left
  // the stream at its end, and str alone does not reset those state bits, so the next run would
  // read nothing. Output and recorded requests are not reset here; they add up across runs of the
  // same test.
  Outcome Run(const std::string& typed) {
    input_.clear();
    input_.str(typed);
    signin::CEvernoteDlg dialog(
        std::make_unique<signin::ConsoleBrowserWindow>(transfer_, input_, output_));
    dialog.PageUrl = u"https://h.test/OAuth.action?oauth_token=T";
    Outcome outcome;
    outcome.result = dialog.DoModal();
    outcome.callbackUrl = dialog.CallbackUrl;
    return outcome;
  }

  // The address the scripted load ends on after redirects. The lambda below reads it at request
  // time, so a test can change it any time before Run.
  std::string landsOn_ = "https://h.test/Login.action?targetUrl=x";
  ScriptedTransfer transfer_{
      [this](const http::Request&) { return Answer(200, "<html/>", landsOn_); }};
  std::istringstream input_;
  std::ostringstream output_;
};

// The console window writes the address to open and a line end after this text, which is why the
// tests append both.
constexpr char kPrompt[] =
    "Open this address in a web browser, sign in, then paste the address you end on:\n";

// The load itself lands on the callback, so the dialog ends with OK although the input is empty
// and nothing was printed.
TEST_F(ConsoleBrowserTest, FollowsRedirectsToTheCallbackWithoutAsking) {
  landsOn_ = ToUtf8(kCallbackWithVerifier);
  const Outcome outcome = Run("");
  EXPECT_EQ(outcome.result, kDialogOk);
  EXPECT_EQ(outcome.callbackUrl, kCallbackWithVerifier);
  EXPECT_EQ(output_.str(), "");
  ASSERT_EQ(transfer_.requests.size(), 1u);
  const http::Request& request = transfer_.requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://h.test/OAuth.action?oauth_token=T");
  EXPECT_TRUE(request.followRedirects);
  // Zero would mean no limit to the scripted transfer, so this checks that a limit was really
  // asked for.
  EXPECT_GT(request.maxBodyBytes, 0u);
}

// Each typed line is treated like a completed document until one is the callback, or until a blank
// line or the end of input cancels. Blanks and a CR around an address are dropped. Input after the
// deciding line stays unread, as with "left over".
TEST_F(ConsoleBrowserTest, TypedLinesArePagesTheBrowserCompleted) {
  struct Case {
    const char* label;
    std::string typed;
    int32_t result;
    WideString callbackUrl;
    bool allRead;  // every typed line was taken
  };
  const std::string callback = ToUtf8(kCallbackWithVerifier);
  const std::vector<Case> cases = {
      {"the callback", callback + "\n", kDialogOk, kCallbackWithVerifier, true},
      {"pages on the way, then the callback with CR LF and blanks",
       "https://h.test/a\nhttps://h.test/b?x=1\n  " + callback + " \r\nleft over\n", kDialogOk,
       kCallbackWithVerifier, false},
      {"the callback without a line end", callback, kDialogOk, kCallbackWithVerifier, true},
      {"a callback without verifier", "https://h.test/Home.action?action=oauthCallback\n",
       kDialogOk, u"", true},
      {"an empty line", "https://h.test/a\n\n" + callback + "\n", kDialogCancel, u"", false},
      {"a line of blanks", " \t\r\n", kDialogCancel, u"", true},
      {"the end of input", "https://h.test/a\n", kDialogCancel, u"", true},
      {"nothing at all", "", kDialogCancel, u"", true},
      {"NUL and binary bytes", std::string("\0\xff\xfe", 3) + "?action=oauthCallback\n", kDialogOk,
       u"", true},
  };
  for (const auto& c : cases) {
    // Run keeps earlier output, so it is emptied here. The comparison below then also proves that
    // the prompt appears once per run, however many lines are typed.
    output_.str("");
    const Outcome outcome = Run(c.typed);
    EXPECT_EQ(outcome.result, c.result) << c.label;
    EXPECT_EQ(outcome.callbackUrl, c.callbackUrl) << c.label;
    EXPECT_EQ(output_.str(), kPrompt + landsOn_ + "\n") << c.label;
    // Peek gives end of file both when the last line was consumed with its line end and when
    // reading stopped at the end of the input.
    EXPECT_EQ(input_.peek() == std::char_traits<char>::eof(), c.allRead) << c.label;
  }
}

// The line exceeds the limit by the length of the callback address. That address comes first, so
// it survives the cut and still ends the dialog. The text is plain ASCII, so the byte limit equals
// the number of UTF-16 units in CallbackUrl.
TEST_F(ConsoleBrowserTest, AVeryLongLineIsCutAndStillRead) {
  const std::string line =
      ToUtf8(kCallbackWithVerifier) + std::string(signin::ConsoleBrowserWindow::kMaxLineBytes, 'x');
  const Outcome outcome = Run(line + "\n");
  EXPECT_EQ(outcome.result, kDialogOk);
  EXPECT_EQ(outcome.callbackUrl.size(), signin::ConsoleBrowserWindow::kMaxLineBytes);
}

// A failed load gives no final address, so the prompt names PageUrl itself, after a line with the
// transfer's message. The typed callback then ends the dialog as usual.
TEST_F(ConsoleBrowserTest, APageThatDoesNotLoadStillLetsThePersonGoOn) {
  ScriptedTransfer failing([](const http::Request&) -> http::Response {
    throw http::TransferError("connection to h.test:443 refused", http::TransferFailure::kConnect);
  });
  std::istringstream typed(ToUtf8(kCallbackWithVerifier) + "\n");
  signin::CEvernoteDlg dialog(
      std::make_unique<signin::ConsoleBrowserWindow>(failing, typed, output_));
  dialog.PageUrl = u"https://h.test/OAuth.action?oauth_token=T";
  EXPECT_EQ(dialog.DoModal(), kDialogOk);
  EXPECT_EQ(dialog.CallbackUrl, kCallbackWithVerifier);
  EXPECT_EQ(output_.str(),
            "Quillbox: the sign-in page could not be loaded: connection to h.test:443 refused\n" +
                std::string(kPrompt) + "https://h.test/OAuth.action?oauth_token=T\n");
}

// The body is one byte over the limit, so the scripted transfer throws instead of answering. Its
// effective address is the callback on purpose: if the limit were not passed on with the request,
// the dialog would end with OK and the test would fail.
TEST_F(ConsoleBrowserTest, AnOversizedPageCountsAsNotLoaded) {
  ScriptedTransfer huge([](const http::Request&) {
    return Answer(200, std::string(signin::ConsoleBrowserWindow::kMaxPageBytes + 1, 'x'),
                  ToUtf8(kCallbackWithVerifier));
  });
  std::istringstream typed("");
  signin::CEvernoteDlg dialog(std::make_unique<signin::ConsoleBrowserWindow>(huge, typed, output_));
  dialog.PageUrl = u"https://h.test/OAuth.action?oauth_token=T";
  EXPECT_EQ(dialog.DoModal(), kDialogCancel);
  EXPECT_THAT(output_.str(), ::testing::HasSubstr("could not be loaded"));
}

}  // namespace
}  // namespace quillbox::test
