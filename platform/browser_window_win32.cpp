// The sign-in window on Windows: platform::BrowserWindow over the modal
// dialog around the system's web browser control (web_browser_dialog_win32).
// Wide text is UTF-16 on both sides; only the type names differ.
#include <memory>
#include <string>

#include "platform/browser_window.h"
#include "platform/web_browser_dialog_win32.h"
#include "platform/windows_system.h"

namespace quillbox::platform {
namespace {

class Win32BrowserWindow final : public BrowserWindow, private WebBrowserDialog::Events {
 public:
  void Navigate(WideView url) override { dialog_.Navigate(SystemText(url)); }

  WideString LocationUrl() override {
    const std::wstring location = dialog_.LocationUrl();
    return FromSystemText(location.data(), location.size());
  }

  void End(int32_t result) override { dialog_.End(result); }

  int32_t RunModal(const BrowserWindowTexts& texts, BrowserWindow::Events& events) override {
    events_ = &events;
    struct Forget {
      BrowserWindow::Events*& events;
      ~Forget() { events = nullptr; }
    } forget{events_};
    return dialog_.Run(SystemText(texts.title), SystemText(texts.cancelLabel), *this);
  }

 private:
  void Started() override { events_->Started(*this); }

  void DocumentComplete(const std::wstring& url) override {
    events_->DocumentComplete(*this, FromSystemText(url.data(), url.size()));
  }

  WebBrowserDialog dialog_;
  BrowserWindow::Events* events_ = nullptr;
};

}  // namespace

std::unique_ptr<BrowserWindow> MakeWindowedBrowserWindow(const std::string& /*caFile*/) {
  if (!WebBrowserDialog::BrowserAvailable()) {
    return nullptr;
  }
  return std::make_unique<Win32BrowserWindow>();
}

}  // namespace quillbox::platform
