/*
 * Shows the authorisation page in a browser window and checks the address of each completed
 * document for the callback. DoModal lends the window to Browser and enters its loop, which calls
 * back through Started to load PageUrl and through DocumentComplete to judge an address. A
 * callback ends the loop with OK whether or not it has a verifier, so a caller must look at
 * CallbackUrl as well as the result.
 */
#include "signin/sign_in_dialog.h"

#include <utility>

namespace quillbox::signin {

CallbackMatch CallbackMatchOf(WideView url) {
  if (url.find(u"?action=oauthCallback") == WideView::npos) {
    return CallbackMatch::kNotCallback;
  }
  return url.find(u"&oauth_verifier=") == WideView::npos ? CallbackMatch::kCallbackWithoutVerifier
                                                         : CallbackMatch::kCallbackWithVerifier;
}

void CExplorer1::Navigate(WideView url) {
  if (window_ != nullptr) {
    window_->Navigate(url);
  }
}

WideString CExplorer1::GetLocationURL() const {
  return window_ != nullptr ? window_->LocationUrl() : WideString();
}

CEvernoteDlg::CEvernoteDlg(std::unique_ptr<platform::BrowserWindow> window)
    : window_(std::move(window)) {}

CEvernoteDlg::~CEvernoteDlg() = default;

int32_t CEvernoteDlg::DoModal() {
  if (!window_) {
    return platform::kDialogCancel;
  }
  Browser.Attach(window_.get());
  const int32_t result = window_->RunModal(Texts, *this);
  // Browser holds only a borrowed pointer; once detached, its Navigate does nothing and its
  // location is empty.
  Browser.Attach(nullptr);
  return result;
}

void CEvernoteDlg::OnDocumentComplete(WideView url) {
  if (url.empty()) {
    return;
  }
  const CallbackMatch match = CallbackMatchOf(url);
  if (match == CallbackMatch::kNotCallback) {
    return;
  }
  if (match == CallbackMatch::kCallbackWithVerifier) {
    // The top-level page's address, which is the callback page itself even
    // when a frame inside it completed first.
    CallbackUrl = Browser.GetLocationURL();
  }
  if (window_) {
    window_->End(platform::kDialogOk);
  }
}

void CEvernoteDlg::Started(platform::BrowserWindow& /*window*/) {
  Browser.Navigate(PageUrl);
}

void CEvernoteDlg::DocumentComplete(platform::BrowserWindow& /*window*/, WideView url) {
  OnDocumentComplete(url);
}

}  // namespace quillbox::signin
