// The platform's rules for paths the host hands in: what separates
// components, which folder names stay one folder below their parent, which
// relative paths stay below the folder they are relative to, and how long a
// path the system's calls take. One implementation file per platform
// (path_rules_posix.cpp, path_rules_windows.cpp): on Windows '\' separates
// as well as '/', and drive letters and "\\server" paths are absolute.
#pragma once

#include <cstddef>

#include "platform/text.h"

namespace quillbox::platform {

bool IsPathSeparator(char16_t c);
// The position of the last separator in `path`, or npos.
std::size_t FindLastPathSeparator(WideView path);
// A name that makes exactly one folder right below its parent: not empty,
// not "." or "..", no separator, no NUL, and nothing the system reads as a
// drive, a stream or another spelling of "..".
bool IsOnePathComponent(WideView name);
// A relative path that cannot reach above the folder it is relative to:
// not absolute, no NUL, and no ".." component (nor another spelling of one).
bool StaysBelow(WideView relative);
// The longest path, in UTF-8 bytes, that folders are made at.
std::size_t MaxPathLength();

}  // namespace quillbox::platform
