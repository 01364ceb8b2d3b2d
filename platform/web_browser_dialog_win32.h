// The sign-in dialog's Windows half: the modal dialog of template 5013
// around the system's web browser control, hosted through plain COM. It
// speaks only the system's own types (wide text as wchar_t), so that its
// file can include the COM headers, whose OLE string types differ from the
// project's own (platform/text.h); browser_window_win32.cpp adapts it to
// platform::BrowserWindow.
//
// Everything runs on the calling thread, which the dialog makes a
// single-threaded COM apartment for its run.
#pragma once

#include <exception>
#include <string>

namespace quillbox::platform {

class WebBrowserDialog {
 public:
  // What the dialog tells its owner; exceptions from these end the run and
  // leave Run with them.
  class Events {
   public:
    virtual ~Events() = default;
    virtual void Started() = 0;
    virtual void DocumentComplete(const std::wstring& url) = 0;
  };

  WebBrowserDialog() = default;
  WebBrowserDialog(const WebBrowserDialog&) = delete;
  WebBrowserDialog& operator=(const WebBrowserDialog&) = delete;
  ~WebBrowserDialog();

  // Whether the system's web browser control can be created here.
  static bool BrowserAvailable();

  // Shows the dialog and runs it until End or a cancel (the Cancel button,
  // the close box or Escape give 2).
  int Run(const std::wstring& title, const std::wstring& cancelLabel, Events& events);
  void Navigate(const std::wstring& url);
  std::wstring LocationUrl();
  void End(int result);

  struct Host;  // the COM objects, in the implementation file

 private:
  // Runs one call into the owner; an exception ends the run and leaves Run.
  template <typename Call>
  void Deliver(Call call);

  Host* host_ = nullptr;  // while the dialog runs; it holds the dialog window
  bool ended_ = false;
  int result_ = 2;
  std::exception_ptr failure_;
  Events* events_ = nullptr;
  friend struct Host;
};

}  // namespace quillbox::platform
