// Doubles for the sign-in's seams: a fixed clock, a random source that
// counts (or fails), a transfer that answers from a script and records what
// it was asked, and a browser window driven by the test.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/transfer.h"
#include "platform/browser_window.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace quillbox::test {

class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(int64_t seconds) : seconds_(seconds) {}
  int64_t NowSeconds() override { return seconds_; }

 private:
  int64_t seconds_;
};

// Gives the bytes 0, 1, 2, ... across calls; or fails when told to.
class CountingRandom final : public platform::RandomSource {
 public:
  explicit CountingRandom(bool fail = false) : fail_(fail) {}
  bool Fill(void* data, std::size_t length) override {
    if (fail_) {
      return false;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i) {
      bytes[i] = next_++;
    }
    return true;
  }

 private:
  bool fail_;
  unsigned char next_ = 0;
};

// Answers each request with `answer(request)`; an answer function may throw
// http::TransferError. Every request is kept.
class ScriptedTransfer final : public http::Transfer {
 public:
  using Answer = std::function<http::Response(const http::Request&)>;
  explicit ScriptedTransfer(Answer answer) : answer_(std::move(answer)) {}
  http::Response Perform(const http::Request& request) override {
    requests.push_back(request);
    http::Response response = answer_(request);
    // The curl transfer enforces the limit; so does this double.
    if (request.maxBodyBytes > 0 && response.body.size() > request.maxBodyBytes) {
      throw http::TransferError("answer too long", http::TransferFailure::kReply);
    }
    return response;
  }
  std::vector<http::Request> requests;

 private:
  Answer answer_;
};

inline http::Response Answer(long status, std::string body, std::string effectiveUrl = {}) {
  http::Response response;
  response.status = status;
  response.body = std::move(body);
  response.effectiveUrl = std::move(effectiveUrl);
  return response;
}

// A window whose modal run is the test's script: `onRun(window, events)`
// after Started; the result is what End was given, else Cancel (the user
// closed it).
class ScriptedWindow final : public platform::BrowserWindow {
 public:
  using Script = std::function<void(ScriptedWindow&, Events&)>;
  explicit ScriptedWindow(Script script = {}) : script_(std::move(script)) {}

  void Navigate(WideView url) override { navigated.emplace_back(url); }
  WideString LocationUrl() override { return location; }
  void End(int32_t result) override {
    if (ended == 0) {
      ended = result;
    }
  }
  int32_t RunModal(const platform::BrowserWindowTexts& shownTexts, Events& events) override {
    texts = shownTexts;
    events.Started(*this);
    if (script_) {
      script_(*this, events);
    }
    return ended != 0 ? ended : platform::kDialogCancel;
  }

  std::vector<WideString> navigated;
  WideString location;
  int32_t ended = 0;
  platform::BrowserWindowTexts texts;

 private:
  Script script_;
};

}  // namespace quillbox::test
