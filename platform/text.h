// Wide (UTF-16) and narrow (8-bit) text, and the conversions between them.
//
// Wide text is what the host and the settings see; narrow text is what goes
// on the wire. Two kinds of conversion exist and each caller picks the one
// its data needs: UTF-8 for user text (titles, file names, OAuth signing
// input), and the byte-for-byte forms for values that are plain ASCII
// (tokens, URLs, MIME types, HTTP answer bodies).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dpa/oleauto.h"

namespace quillbox {

using WideString = std::u16string;
using WideView = std::u16string_view;

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD, as the platform's
// conversion without flags does.
std::string ToUtf8(WideView text);
// UTF-8 to UTF-16. Invalid sequences become U+FFFD.
WideString FromUtf8(std::string_view text);
// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);
// The code points of well-formed UTF-8, or nothing.
std::optional<std::u32string> DecodeUtf8(std::string_view text);
// Keeps the low byte of every UTF-16 unit (for ASCII values).
std::string NarrowLowBytes(WideView text);
// One UTF-16 unit per byte, bytes 0x80..0xFF keeping their value (Latin-1).
WideString WidenBytes(std::string_view bytes);

// The length of a NUL-terminated host text; a null pointer is the empty text.
WideView HostText(const char16_t* text);
// A new OLE string holding the text (NULL only when memory runs out).
BSTR MakeHostString(WideView text);

// Narrow literal to wide text, for ASCII constants.
WideString Ascii(std::string_view text);

}  // namespace quillbox
