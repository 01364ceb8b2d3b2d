// Text from a plug-in made safe to show on a terminal: control characters
// would otherwise move the cursor, clear the screen or set the title, so a
// file name could pass itself off as the host's own output.
//
// Pure function; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quillbox::host {

// The UTF-8 text with every control character written as an escape: "\xHH"
// for the C0 controls and DEL, "\u00HH" for the C1 controls (U+0080 to
// U+009F). Tab and line feed stay, and so does a carriage return right
// before a line feed (a CRLF line end); any other carriage return is
// escaped, since it would let a line overwrite itself. Bytes that are not
// UTF-8 are shown as U+FFFD.
std::string ForTerminal(std::string_view text);

}  // namespace quillbox::host
