#include "host/progress.h"

#include <algorithm>
#include <csignal>

#include "host/plugin_library.h"
#include "host/system.h"
#include "host/terminal_text.h"

namespace quillbox::host {

namespace {

volatile std::sig_atomic_t gStopRequested = 0;
ProgressDisplay* gDisplay = nullptr;
bool gStopAnnounced = false;

void OnInterrupt() {
  if (gStopRequested != 0) {
    ExitNow("\ndpa-host: interrupted\n", 130);
  }
  gStopRequested = 1;
}

// Keeps at most `columns` code points of UTF-8 text, so a long file name
// does not wrap the bar onto a second line.
std::string Clip(std::string_view text, std::size_t columns) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == columns) {
        return std::string(text.substr(0, i));
      }
      ++count;
    }
  }
  return std::string(text);
}

// Resets the flags for a new send before its handler is installed, so the
// first Ctrl-C of this send is never taken for a second one.
void (*StartSend(ProgressDisplay& display))() {
  gDisplay = &display;
  gStopRequested = 0;
  gStopAnnounced = false;
  return OnInterrupt;
}

std::string_view TrimRight(std::string_view text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

ProgressDisplay::ProgressDisplay(std::FILE* out, int width) : out_(out), width_(width) {}

std::string ProgressDisplay::Line(int32_t percent, std::string_view caption,
                                  std::string_view file) {
  // Captions usually end in ": " to be followed by the name; one space
  // joins the parts whatever the caption ends with.
  std::string line = std::to_string(percent) + "%";
  const auto trimmed = TrimRight(caption);
  if (!trimmed.empty()) {
    line += " ";
    line += trimmed;
  }
  if (!file.empty()) {
    line += " ";
    line += file;
  }
  return line;
}

void ProgressDisplay::Update(int32_t percent, std::string_view caption, std::string_view file) {
  if (out_ == nullptr) {
    return;
  }
  if (width_ <= 0) {
    WriteText(out_, Line(percent, caption, file) + "\n");
    std::fflush(out_);
    return;
  }
  constexpr int kBarCells = 30;
  const int shown = std::clamp(percent, 0, 100);
  const int filled = shown * kBarCells / 100;
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarCells - filled), ' ') + "] ";
  // The caption and the name come from the plug-in; on the terminal their
  // control characters are escaped.
  std::string rest = Line(percent, ForTerminal(caption), ForTerminal(file));
  const int room = width_ - static_cast<int>(bar.size()) - 1;
  rest = Clip(rest, static_cast<std::size_t>(std::max(room, 0)));
  // Back to the start of the line, redraw, clear what a longer line left.
  WriteText(out_, "\r" + bar + rest + "\x1b[K");
  std::fflush(out_);
  drawn_ = true;
}

void ProgressDisplay::Finish() {
  if (drawn_) {
    std::fputc('\n', out_);
    std::fflush(out_);
    drawn_ = false;
  }
}

SendGuard::SendGuard(ProgressDisplay& display) : interrupts_(StartSend(display)) {}

SendGuard::~SendGuard() {
  gDisplay = nullptr;
}

bool SendGuard::StopRequested() const {
  return gStopRequested != 0;
}

int32_t SendGuard::Callback(int32_t percent, BSTR caption, BSTR fileName) noexcept {
  try {
    if (gDisplay != nullptr) {
      gDisplay->Update(percent, BorrowHostText(caption), BorrowHostText(fileName));
    }
  } catch (...) {
    // A display that cannot be drawn is no reason to stop the job.
  }
  if (gStopRequested != 0) {
    if (!gStopAnnounced) {
      gStopAnnounced = true;
      if (gDisplay != nullptr) {
        gDisplay->Finish();
      }
      std::fputs("dpa-host: stopping the job\n", stderr);
    }
    return 0;
  }
  return 1;
}

}  // namespace quillbox::host
