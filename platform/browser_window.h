// The sign-in window: a modal window around an embedded web browser, with
// one Cancel button. The sign-in's own rules (when the browser has reached
// the callback page) live with the sign-in; this is only the window and the
// engine behind it, one implementation per engine (WebKitGTK, the console
// form).
//
// Everything runs on the calling thread; the modal loop delivers the
// browser's events there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/text.h"

namespace quillbox::platform {

// The window's results, as the dialog framework numbers them.
inline constexpr int32_t kDialogOk = 1;
inline constexpr int32_t kDialogCancel = 2;

struct BrowserWindowTexts {
  WideString title;        // the window's title
  WideString cancelLabel;  // the Cancel button's text
};

class BrowserWindow {
 public:
  // What the window tells its owner while it runs.
  class Events {
   public:
    virtual ~Events() = default;
    // Called once the window is up, before the modal loop runs; the owner
    // navigates to its first page here.
    virtual void Started(BrowserWindow& window) = 0;
    // A document finished loading: the top-level page or any frame inside
    // it; `url` is that document's own address.
    virtual void DocumentComplete(BrowserWindow& window, WideView url) = 0;
  };

  virtual ~BrowserWindow() = default;
  // Loads the page at `url` in the top-level view.
  virtual void Navigate(WideView url) = 0;
  // The address of the top-level page shown now.
  virtual WideString LocationUrl() = 0;
  // Ends the modal run with `result` once the current event returns.
  virtual void End(int32_t result) = 0;
  // Shows the window and runs it modally until End is called or the user
  // cancels it (the Cancel button or the close box give kDialogCancel).
  virtual int32_t RunModal(const BrowserWindowTexts& texts, Events& events) = 0;
};

// The windowed form of the sign-in window, made when first asked for.
// Nothing when this build or machine cannot show one (no display, or the
// windowed module or its libraries cannot be loaded); the caller then uses
// the console form. `caFile` names the extra trusted certificates (PEM) of
// the configuration, empty for none: a page whose certificate the system
// does not trust is shown only when it verifies against them.
std::unique_ptr<BrowserWindow> MakeWindowedBrowserWindow(const std::string& caFile);

}  // namespace quillbox::platform
