#include "host/terminal_text.h"

#include "platform/text.h"

namespace quillbox::host {

namespace {

void AppendEscape(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out.push_back(kHex[(value >> 4) & 0xF]);
  out.push_back(kHex[value & 0xF]);
}

}  // namespace

std::string ForTerminal(std::string_view text) {
  // Texts from the plug-in's host strings are UTF-8 already; anything else
  // is read with U+FFFD for what is not.
  const std::string utf8 = IsValidUtf8(text) ? std::string(text) : ToUtf8(FromUtf8(text));
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const bool lineEnd =
        byte == '\n' || (byte == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n');
    if ((byte < 0x20 && byte != '\t' && !lineEnd) || byte == 0x7F) {
      AppendEscape(out, "\\x", byte);
    } else if (byte == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // U+0080..U+009F: in well-formed UTF-8, C2 is always a lead byte.
      AppendEscape(out, "\\u00", static_cast<unsigned char>(utf8[i + 1]));
      ++i;
    } else {
      out.push_back(utf8[i]);
    }
  }
  return out;
}

}  // namespace quillbox::host
