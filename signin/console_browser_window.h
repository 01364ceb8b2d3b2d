// The console form of the sign-in window, for hosts without a display and
// for tests: a text browser on the host's standard streams.
//
// It loads each page itself with a plain GET through the transfer it is
// given, following redirects, and treats the page it lands on as a
// completed document (its final address). When that page does not end the
// dialog (a login form, as the real service shows), it writes to `out`
//   Open this address in a web browser, sign in, then paste the address you end on:
// and the page's address alone on the next line, then reads lines from
// `in`, each standing for a page the browser completed. An empty line or
// the end of input ends the window with Cancel.
//
// Portable: it needs only a transfer and two streams. Runs on the calling
// thread; the streams are used only inside RunModal.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>

#include "http/transfer.h"
#include "platform/browser_window.h"
#include "platform/config.h"

namespace quillbox::signin {

class ConsoleBrowserWindow final : public platform::BrowserWindow {
 public:
  ConsoleBrowserWindow(http::Transfer& transfer, std::istream& in, std::ostream& out);

  void Navigate(WideView url) override;
  WideString LocationUrl() override;
  void End(int32_t result) override;
  int32_t RunModal(const platform::BrowserWindowTexts& texts, Events& events) override;

  // The largest page taken in; a longer one counts as a page that could not
  // be loaded.
  static constexpr uint64_t kMaxPageBytes = uint64_t{4} * 1024 * 1024;
  // The longest line read from `in`; the rest of a longer line is dropped.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

 private:
  // Loads the page; true when it arrived (`location_` is then its final
  // address).
  bool Load(const WideString& url);
  // One line of input, without its line end; nothing at the end of input.
  std::optional<std::string> ReadLine();

  http::Transfer& transfer_;
  std::istream& in_;
  std::ostream& out_;
  WideString location_;
  std::optional<WideString> pending_;
  std::optional<int32_t> result_;
};

// The window the configuration names: the windowed form for
// platform::UiKind::kGtk when the platform can make one (trusting the
// configuration's extra certificates as the transfers do), else this
// console form on `in` and `out`.
std::unique_ptr<platform::BrowserWindow> MakeSignInWindow(const platform::Config& config,
                                                          http::Transfer& transfer,
                                                          std::istream& in, std::ostream& out);

}  // namespace quillbox::signin
