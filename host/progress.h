// The progress of one send, drawn from the plug-in's ProgressCallback calls,
// and the Ctrl-C that asks the plug-in to stop.
//
// On a terminal the display is one bar line redrawn in place, with control
// characters in the texts escaped; elsewhere (a pipe, a file) it is one
// plain line per callback, "NN% caption file", flushed at once so a reader
// sees each step as it happens.
//
// A SendGuard exists only during a DPA_SendDocument call. While it does,
// the first Ctrl-C (SIGINT) sets a flag and the next callback answers 0, so the
// plug-in stops the job; a second one ends the host at once (status
// 130). The callback has no context argument, so the guard is process-wide:
// at most one exists at a time, on the thread that calls the plug-in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "dpa/dpa_plugin.h"
#include "host/system.h"

namespace quillbox::host {

class ProgressDisplay {
 public:
  // `width` is the terminal's width in columns (0: not a terminal); a null
  // `out` shows nothing (a quiet send).
  ProgressDisplay(std::FILE* out, int width);
  void Update(int32_t percent, std::string_view caption, std::string_view file);
  // Ends the bar line, if one was drawn.
  void Finish();

  // The text of one update without the bar: "NN% caption file".
  static std::string Line(int32_t percent, std::string_view caption, std::string_view file);

 private:
  std::FILE* out_;
  int width_;
  bool drawn_ = false;
};

class SendGuard {
 public:
  explicit SendGuard(ProgressDisplay& display);
  ~SendGuard();
  SendGuard(const SendGuard&) = delete;
  SendGuard& operator=(const SendGuard&) = delete;

  // The function handed to DPA_SendDocument.
  static int32_t Callback(int32_t percent, BSTR caption, BSTR fileName) noexcept;
  // Whether a stop was asked for during this send.
  bool StopRequested() const;

 private:
  InterruptHandler interrupts_;
};

}  // namespace quillbox::host
