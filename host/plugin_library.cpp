#include "host/plugin_library.h"
#include "platform/text.h"

namespace quillbox::host {

std::string BorrowHostText(BSTR text) {
  if (text == nullptr) {
    return {};
  }
  return ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

std::string TakeHostText(BSTR text) {
  struct Freer {
    BSTR text;
    ~Freer() { SysFreeString(text); }
  } freer{text};
  return BorrowHostText(text);
}

}  // namespace quillbox::host
