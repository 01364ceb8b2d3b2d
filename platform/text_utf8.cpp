// The UTF-8 conversions of user text, written with the shared code point
// helpers; the Windows build uses the system's conversion instead
// (text_windows.cpp), which gives the same results.
#include "platform/text.h"
#include "util/utf.h"

namespace quillbox {

namespace {

using util::AppendUtf16;
using util::AppendUtf8;
using util::IsHighSurrogate;
using util::IsLowSurrogate;

constexpr char32_t kReplacement = util::kReplacementCharacter;

}  // namespace

std::string ToUtf8(WideView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

WideString FromUtf8(std::string_view text) {
  WideString out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    AppendUtf16(out, util::NextUtf8CodePoint(text, i).value_or(kReplacement));
  }
  return out;
}

}  // namespace quillbox
