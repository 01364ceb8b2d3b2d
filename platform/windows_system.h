// Helpers of the Windows implementation files: text for the wide-character
// system calls, and the system's wording of an error code. Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "platform/text.h"

namespace quillbox::platform {

// The text as the wide-character calls take it, NUL-terminated.
std::wstring SystemText(WideView text);
// A wide text the system gave, as the project's wide text.
WideString FromSystemText(const wchar_t* text, std::size_t length);
// The system's message for `error` (GetLastError), in UTF-8, on one line.
std::string SystemErrorMessage(DWORD error);

}  // namespace quillbox::platform
