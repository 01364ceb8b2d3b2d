// Feeds arbitrary bytes to the sign-in's readers of outside text: the
// temporary- and token-credentials answers, the callback rules and
// ExtractVerifier on addresses of any shape, and the whole flow with every
// answer and the callback address taken from the input. Anything but a
// result (a crash, an exception leaving the flow, a broken invariant) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/browser_window.h"
#include "signin/sign_in_dialog.h"
#include "signin/sign_in_flow.h"

namespace {

using quillbox::WideString;
using quillbox::WideView;

class CannedTransfer final : public quillbox::http::Transfer {
 public:
  explicit CannedTransfer(std::string body) : body_(std::move(body)) {}
  quillbox::http::Response Perform(const quillbox::http::Request& request) override {
    // As the curl transfer does, an answer over the limit is a failure.
    if (request.maxBodyBytes > 0 && body_.size() > request.maxBodyBytes) {
      throw quillbox::http::TransferError("answer too long",
                                          quillbox::http::TransferFailure::kReply);
    }
    quillbox::http::Response response;
    response.status = 200;
    response.body = body_;
    return response;
  }

 private:
  std::string body_;
};

// Lands on `url` at once.
class LandingWindow final : public quillbox::platform::BrowserWindow {
 public:
  explicit LandingWindow(WideString url) : url_(std::move(url)) {}
  void Navigate(WideView) override {}
  WideString LocationUrl() override { return url_; }
  void End(int32_t result) override { result_ = result; }
  int32_t RunModal(const quillbox::platform::BrowserWindowTexts&, Events& events) override {
    events.Started(*this);
    events.DocumentComplete(*this, url_);
    return result_ != 0 ? result_ : quillbox::platform::kDialogCancel;
  }

 private:
  WideString url_;
  int32_t result_ = 0;
};

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  namespace signin = quillbox::signin;

  signin::SignInResults results;
  results.TemporaryToken = u"earlier";
  if (!signin::ParseTemporaryCredentials(bytes, results)) {
    Check(results.TemporaryToken == u"earlier");
  } else {
    Check(!results.TemporaryToken.empty());
  }
  results.AuthenticationToken = u"earlier";
  if (!signin::ParseTokenCredentials(bytes, results)) {
    Check(results.AuthenticationToken == u"earlier");
  } else {
    Check(!results.AuthenticationToken.empty());
  }

  for (const WideString& url : {quillbox::WidenBytes(bytes), quillbox::FromUtf8(bytes)}) {
    const WideString verifier = signin::ExtractVerifier(url);
    Check(verifier.find(u'&') == WideString::npos);
    Check(url.find(verifier) != WideString::npos);
    static_cast<void>(signin::CallbackMatchOf(url));
  }

  // The whole flow: both answers and the callback address are the input.
  quillbox::platform::Config config;
  config.serviceUrl = "https://h.test";
  config.consumerKey = "key";
  config.consumerSecret = "secret";
  CannedTransfer transfer(bytes);
  signin::SignInResults flowResults;
  signin::SignInContext context;
  context.config = &config;
  context.transfer = &transfer;
  context.results = &flowResults;
  context.makeWindow = [&] { return std::make_unique<LandingWindow>(quillbox::WidenBytes(bytes)); };
  const bool signedIn = signin::RunSignIn(context);
  Check(!signedIn || !flowResults.AuthenticationToken.empty());
  return 0;
}
