// The process environment through the wide-character call, so values
// outside the ANSI code page arrive whole; given as UTF-8.
#include <windows.h>

#include "platform/environment.h"
#include "platform/windows_system.h"

namespace quillbox::platform {

std::optional<std::string> ProcessEnvironment(const char* name) {
  const std::wstring wideName = SystemText(FromUtf8(name));
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::string();
    }
    if (length < value.size()) {
      return ToUtf8(FromSystemText(value.data(), length));
    }
    value.resize(length);
  }
}

}  // namespace quillbox::platform
