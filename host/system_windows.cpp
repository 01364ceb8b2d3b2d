// The host's system needs on Windows: the wide command line, the console,
// lines of input, file attributes and the console's Ctrl-C handler.
#include <windows.h>
// After windows.h.
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>

#include "host/errors.h"
#include "host/system.h"
#include "platform/text.h"
#include "platform/windows_system.h"
#include "util/utf.h"

namespace quillbox::host {

// Windows writes no core files; a crash dump is made only by the system's
// error reporting where the machine's owner has set it up, and the memory
// of a process is open only to its own user's privileged tools.
void KeepMemoryOutOfCores() {}

namespace {

void (*gOnInterrupt)() = nullptr;

// The console's output code page before ConsoleText set UTF-8; 0 when it
// was not changed.
UINT gSavedOutputCodePage = 0;

void RestoreConsoleOutput() {
  if (gSavedOutputCodePage != 0) {
    SetConsoleOutputCP(gSavedOutputCodePage);
    gSavedOutputCodePage = 0;
  }
}

std::string Utf8(const wchar_t* text, std::size_t length) {
  return ToUtf8(platform::FromSystemText(text, length));
}

HANDLE ConsoleOf(std::FILE* stream) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

// A line typed on the console, read as wide characters: the console's input
// code page cannot hold every name. One character per call, so nothing
// past the line is taken from the console; a plug-in reading the same
// console through stdio finds the next line there.
bool ReadConsoleLine(HANDLE console, std::string& line) {
  std::wstring wide;
  for (;;) {
    wchar_t c = 0;
    DWORD read = 0;
    if (ReadConsoleW(console, &c, 1, &read, nullptr) == 0 || read == 0) {
      break;
    }
    wide.push_back(c);
    if (c == L'\n') {
      break;
    }
  }
  // Read as stdio's text mode reads it: CR LF is a line feed, and Ctrl-Z
  // at the start of a line ends the input.
  if (wide.ends_with(L"\r\n")) {
    wide.erase(wide.size() - 2, 1);
  }
  if (wide.empty() || wide.front() == L'\x1A') {
    return false;
  }
  line = Utf8(wide.data(), wide.size());
  return true;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && gOnInterrupt != nullptr) {
    gOnInterrupt();
    return TRUE;
  }
  return FALSE;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    args.push_back(Utf8(wide[i], std::wcslen(wide[i])));
  }
  LocalFree(wide);
  return args;
}

// GetConsoleOutputCP gives 0 when the process has no console.
ConsoleText::ConsoleText() {
  const UINT current = GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
    gSavedOutputCodePage = current;
  }
}

ConsoleText::~ConsoleText() {
  RestoreConsoleOutput();
}

void WriteText(std::FILE* stream, std::string_view utf8) {
  const HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    return;
  }
  std::fflush(stream);
  const std::wstring wide = platform::SystemText(FromUtf8(utf8));
  // In pieces a console takes in one call, never between the two halves
  // of a surrogate pair.
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t length = std::min(kPiece, wide.size() - at);
    if (at + length < wide.size() && util::IsHighSurrogate(wide[at + length - 1])) {
      --length;
    }
    DWORD written = 0;
    if (WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(length), &written, nullptr) ==
            0 ||
        written == 0) {
      return;
    }
    at += written;
  }
}

bool IsTerminal(std::FILE* stream) {
  return ConsoleOf(stream) != nullptr;
}

int TerminalColumns(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    return 0;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info) != 0) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  if (const HANDLE console = ConsoleOf(in); console != nullptr) {
    return ReadConsoleLine(console, line);
  }
  int c = 0;
  while ((c = std::fgetc(in)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') {
      return true;
    }
  }
  return !line.empty();
}

void CheckRegularFile(const std::string& file) {
  const std::wstring wide = platform::SystemText(FromUtf8(file));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw HostError("cannot send " + file + ": " + platform::SystemErrorMessage(GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    throw HostError("cannot send " + file + ": not a regular file");
  }
}

struct InterruptHandler::Saved {};

InterruptHandler::InterruptHandler(void (*onInterrupt)()) {
  gOnInterrupt = onInterrupt;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptHandler::~InterruptHandler() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  gOnInterrupt = nullptr;
}

void ExitNow(const char* message, int status) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, static_cast<DWORD>(std::strlen(message)),
            &written, nullptr);
  RestoreConsoleOutput();
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace quillbox::host
