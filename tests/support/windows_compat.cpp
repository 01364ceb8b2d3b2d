// setenv, unsetenv and mkdtemp over the C runtime and Win32, for the tests
// of the Windows build (see windows_compat.h). The environment is set
// through the wide-character call as well as the C runtime's copy, so the
// plug-in's lookups (GetEnvironmentVariableW) see the change.
#include "support/windows_compat.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/text.h"

namespace {

std::wstring Wide(const char* text) {
  const quillbox::WideString wide = quillbox::FromUtf8(text);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && std::getenv(name) != nullptr) {
    return 0;
  }
  return _wputenv_s(Wide(name).c_str(), Wide(value).c_str()) == 0 &&
                 SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str())
             ? 0
             : -1;
}

extern "C" int unsetenv(const char* name) {
  // An empty value removes the variable from the C runtime's copy.
  _wputenv_s(Wide(name).c_str(), L"");
  SetEnvironmentVariableW(Wide(name).c_str(), nullptr);
  return 0;
}

extern "C" char* mkdtemp(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    static std::random_device random;
    unsigned int value = random();
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i) {
      pattern[length - 6 + i] = kLetters[value % 36];
      value /= 36;
    }
    if (CreateDirectoryW(Wide(pattern).c_str(), nullptr)) {
      return pattern;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return nullptr;
    }
  }
  return nullptr;
}
