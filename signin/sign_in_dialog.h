// The sign-in dialog: a modal window around an embedded browser that shows
// the service's authorisation page and ends itself when the browser
// completes the callback page, handing back the browser's location there.
//
// The rules that recognise the callback (CallbackMatchOf) are written once
// here and apply to whichever window drives the dialog: the windowed form
// or the console form. Runs on the calling thread; the window's modal loop
// delivers the browser's events there.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/browser_window.h"
#include "platform/text.h"

namespace quillbox::signin {

// What a completed document's address means for the sign-in.
enum class CallbackMatch {
  kNotCallback,              // the user keeps browsing
  kCallbackWithVerifier,     // the callback page, carrying a verifier
  kCallbackWithoutVerifier,  // the callback page, but no verifier in it
};

// "?action=oauthCallback" anywhere in the address (exact letter case) marks
// the callback; "&oauth_verifier=" as well marks one with a verifier.
CallbackMatch CallbackMatchOf(WideView url);

// The browser the dialog shows, over one of the platform's windows.
class CExplorer1 {
 public:
  void Attach(platform::BrowserWindow* window) { window_ = window; }
  void Navigate(WideView url);
  // The address of the top-level page shown now (empty when unattached).
  WideString GetLocationURL() const;

 private:
  platform::BrowserWindow* window_ = nullptr;
};

class CEvernoteDlg : private platform::BrowserWindow::Events {
 public:
  // `window` is the browser window to run in; without one, DoModal gives
  // Cancel at once.
  explicit CEvernoteDlg(std::unique_ptr<platform::BrowserWindow> window);
  ~CEvernoteDlg() override;
  CEvernoteDlg(const CEvernoteDlg&) = delete;
  CEvernoteDlg& operator=(const CEvernoteDlg&) = delete;

  // Set before DoModal: the authorisation page, and the title (text 101)
  // and Cancel label (text 110 in the host's language).
  WideString PageUrl;
  platform::BrowserWindowTexts Texts;
  // The browser's location at the callback page; empty until then, and
  // left empty when the callback carried no verifier.
  WideString CallbackUrl;
  CExplorer1 Browser;

  // Runs the dialog modally: platform::kDialogOk at the callback page,
  // platform::kDialogCancel when the user cancels or closes it.
  int32_t DoModal();

  // Applies the callback rules to a completed document (the top-level page
  // or any frame; `url` is that document's address).
  void OnDocumentComplete(WideView url);

 private:
  void Started(platform::BrowserWindow& window) override;
  void DocumentComplete(platform::BrowserWindow& window, WideView url) override;

  std::unique_ptr<platform::BrowserWindow> window_;
};

}  // namespace quillbox::signin
