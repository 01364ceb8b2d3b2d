// The stand-in's log on standard error. Lines are handed to one writer
// thread through a bounded queue, so a reader that stops draining the pipe
// (a test that does not read the child's stderr) can never block a request
// handler: when the queue is full, lines are dropped and counted instead.
// Callers pass only texts that carry no secrets (no consumer secret, tokens
// or verifiers); LogSafe() escapes bytes a terminal would act on.
// Thread rules: Log() may be called from any thread at any time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quillbox::standin {

// Queues one line ("quillbox-standin: " is put in front).
void Log(std::string_view line);

// Escapes control characters, backslashes and bytes above 0x7E as \xNN, so
// a client's text cannot forge log lines or terminal sequences.
std::string LogSafe(std::string_view text);
// Control characters (and DEL) and backslashes as \xNN, bytes above 0x7e
// kept: a value that may be UTF-8 text stays on one line.
std::string EscapeControls(std::string_view text);

// Waits at most `limit` for queued lines to reach standard error.
void FlushLog(std::chrono::milliseconds limit);

}  // namespace quillbox::standin
