// UTF-8 and UTF-16 for the host's side of the boundary: the plug-in speaks
// UTF-16, the terminal, the files and the command line speak UTF-8.
//
// The host keeps its own small converter so that it links nothing of the
// plug-in's code. All functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox::host {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; every invalid sequence becomes U+FFFD.
std::u16string ToUtf16(std::string_view text);
// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);
// The code points of well-formed UTF-8, or nothing.
std::optional<std::u32string> DecodeUtf8(std::string_view text);

}  // namespace quillbox::host
