// The host's system needs on Windows: the console, lines of input, file
// attributes and the console's Ctrl-C handler.
#include <windows.h>
// After windows.h.
#include <io.h>

#include <cstring>
#include <filesystem>

#include "host/errors.h"
#include "host/system.h"
#include "platform/text.h"
#include "platform/windows_system.h"

namespace quillbox::host {

// Windows writes no core files; a crash dump is made only by the system's
// error reporting where the machine's owner has set it up, and the memory
// of a process is open only to its own user's privileged tools.
void KeepMemoryOutOfCores() {}

namespace {

void (*gOnInterrupt)() = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && gOnInterrupt != nullptr) {
    gOnInterrupt();
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) {
    return 0;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (GetConsoleScreenBufferInfo(handle, &info) != 0) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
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
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace quillbox::host
