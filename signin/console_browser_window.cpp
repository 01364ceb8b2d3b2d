/*
 * Plays the part of a browser on text streams: queued addresses are fetched through the transfer,
 * and further ones come from typed lines. RunModal raises the events, and the handler answers
 * through Navigate, which only queues an address, and End, which only records a result. The loop
 * acts on both once the event has returned. location_ is set before each DocumentComplete, so
 * LocationUrl agrees with the address being reported.
 */
#include "signin/console_browser_window.h"

#include <exception>
#include <istream>
#include <new>
#include <ostream>
#include <string>
#include <utility>

#include "util/ascii.h"

namespace quillbox::signin {

ConsoleBrowserWindow::ConsoleBrowserWindow(http::Transfer& transfer, std::istream& in,
                                           std::ostream& out)
    : transfer_(transfer), in_(in), out_(out) {}

void ConsoleBrowserWindow::Navigate(WideView url) {
  // Loaded by the modal loop once the current event returns, as a browser
  // loads asynchronously.
  pending_ = WideString(url);
}

WideString ConsoleBrowserWindow::LocationUrl() {
  return location_;
}

void ConsoleBrowserWindow::End(int32_t result) {
  // The first result stands; a later End in the same run is ignored.
  if (!result_) {
    result_ = result;
  }
}

bool ConsoleBrowserWindow::Load(const WideString& url) {
  http::Request request;
  request.method = "GET";
  request.url = NarrowLowBytes(url);
  request.followRedirects = true;
  request.maxBodyBytes = kMaxPageBytes;
  try {
    const http::Response response = transfer_.Perform(request);
    // An answer that does not throw counts as a loaded page, whatever its status, which is not
    // looked at.
    location_ = response.effectiveUrl.empty() ? url : WidenBytes(response.effectiveUrl);
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // The message names the host, never the query (it carries the token).
    out_ << "Quillbox: the sign-in page could not be loaded: " << e.what() << "\n";
    // The prompt needs an address to show, so after a failed load the user is offered the
    // requested one.
    location_ = url;
    return false;
  }
}

std::optional<std::string> ConsoleBrowserWindow::ReadLine() {
  std::string line;
  bool any = false;
  for (int c = in_.get(); c != std::char_traits<char>::eof(); c = in_.get()) {
    any = true;
    if (c == '\n') {
      return line;
    }
    // Bytes past the limit are still consumed up to the newline; otherwise the rest of a long line
    // would be taken for the next address.
    if (line.size() < kMaxLineBytes) {
      line.push_back(static_cast<char>(c));
    }
  }
  return any ? std::optional<std::string>(std::move(line)) : std::nullopt;
}

int32_t ConsoleBrowserWindow::RunModal(const platform::BrowserWindowTexts& /*texts*/,
                                       Events& events) {
  // Cleared before Started, because the handler may already call Navigate or End from inside it.
  result_.reset();
  pending_.reset();
  events.Started(*this);
  bool prompt = false;
  while (!result_) {
    if (pending_) {
      const WideString url = std::move(*pending_);
      // Emptied before the load, so that a Navigate made during DocumentComplete is kept for the
      // next pass.
      pending_.reset();
      if (Load(url)) {
        events.DocumentComplete(*this, location_);
      }
      // Set even when the event has just ended the dialog; the loop condition then leaves before
      // anything is printed.
      prompt = true;
      continue;
    }
    if (prompt) {
      out_ << "Open this address in a web browser, sign in, then paste the address you end on:\n"
           << NarrowLowBytes(location_) << "\n";
      out_.flush();
      prompt = false;
    }
    const std::optional<std::string> line = ReadLine();
    // The address is a view into `line`, which must stay alive until the address has been
    // converted below.
    const std::string_view address = line ? util::TrimAsciiSpace(*line) : std::string_view();
    if (address.empty()) {
      End(platform::kDialogCancel);
      break;
    }
    location_ = FromUtf8(address);
    events.DocumentComplete(*this, location_);
  }
  return *result_;
}

std::unique_ptr<platform::BrowserWindow> MakeSignInWindow(const platform::Config& config,
                                                          http::Transfer& transfer,
                                                          std::istream& in, std::ostream& out) {
  if (config.ui == platform::UiKind::kGtk) {
    if (auto window = platform::MakeWindowedBrowserWindow(config.caFile)) {
      return window;
    }
  }
  return std::make_unique<ConsoleBrowserWindow>(transfer, in, out);
}

}  // namespace quillbox::signin
