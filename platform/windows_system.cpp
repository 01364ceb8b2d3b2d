/*
 * Converts between the project's char16_t text and the system's wchar_t text by reinterpreting the
 * units, both 16 bits wide on Windows, and builds on that to word an error code in UTF-8.
 */
#include "platform/windows_system.h"

namespace quillbox::platform {

std::wstring SystemText(WideView text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

WideString FromSystemText(const wchar_t* text, std::size_t length) {
  return WideString(reinterpret_cast<const char16_t*>(text), length);
}

std::string SystemErrorMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    message = ToUtf8(FromSystemText(buffer, length));
  }
  LocalFree(buffer);
  // Strips the ending first, so "Access is denied.\r\n" becomes "Access is denied"; a message of
  // these characters alone ends up empty and gets the numeric form below.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  for (char& c : message) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  if (message.empty()) {
    message = "system error " + std::to_string(error);
  }
  return message;
}

}  // namespace quillbox::platform
