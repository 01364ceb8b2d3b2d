// What the host needs of the system besides the plug-in: its arguments,
// terminals, lines of input, a check of the files to send, and Ctrl-C while
// a send runs. One implementation file per platform (system_posix.cpp,
// system_windows.cpp). The host's text is UTF-8 on every system.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::host {

// A path as UTF-8 text, on every system (path::string() is the ANSI code
// page on Windows).
inline std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path a UTF-8 text names, on every system (a path made from a
// std::string reads it in the ANSI code page on Windows).
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The program's arguments after its name, as UTF-8 text. On Windows they
// come from the wide command line: `argv` there is in the ANSI code page,
// which cannot hold every file name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// While it exists, text written to a console shows as UTF-8 (Windows sets
// the console's output code page and restores it after; elsewhere the
// terminal reads UTF-8 already). Output to a file or a pipe is the same
// UTF-8 bytes either way.
class ConsoleText {
 public:
  ConsoleText();
  ~ConsoleText();
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;
};

// Writes UTF-8 text to `stream`. A Windows console is given it as wide
// text, after what the stream holds: the C runtime there reads the bytes
// in a narrower code page. Anything else gets the bytes through stdio.
void WriteText(std::FILE* stream, std::string_view utf8);

bool IsTerminal(std::FILE* stream);
// The width of the terminal in columns; 0 when the stream is not one.
int TerminalColumns(std::FILE* stream);
// Reads one line with its line feed, if any; false at the end of input.
// Reads through stdio, which a plug-in reading the same stream shares; a
// Windows console is read as wide text, given back as UTF-8.
bool ReadLine(std::FILE* in, std::string& line);
// Throws HostError unless `file` (UTF-8) names a regular file.
void CheckRegularFile(const std::string& file);

// Calls `onInterrupt` on each Ctrl-C while it exists, in place of the
// default (ending the program); it must only set a flag or call ExitNow.
class InterruptHandler {
 public:
  explicit InterruptHandler(void (*onInterrupt)());
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// The loaded plug-in holds the consumer secret and, once signed in, the
// user's token in this process's memory: a crash must not write them to a
// core file, and no other process of the same user may read them.
void KeepMemoryOutOfCores();

// Writes `message` to standard error and ends the process with `status`
// at once, without unwinding (safe inside an interrupt handler).
[[noreturn]] void ExitNow(const char* message, int status);

}  // namespace quillbox::host
