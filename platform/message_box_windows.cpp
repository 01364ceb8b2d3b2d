// The windowed message boxes on Windows: the system's own (MessageBoxW),
// without owner window, with one OK button and the information or error
// icon. The windowed form is the one the configuration names "gtk" on
// Linux (UiKind::kGtk); the console form stays available on every system.
#include <windows.h>

#include "platform/message_box.h"
#include "platform/windows_system.h"

namespace quillbox::platform {

namespace {

class SystemMessageBoxes final : public MessageBoxes {
 public:
  void Show(WideView caption, WideView text, MessageIcon icon) override {
    const std::wstring wideCaption = SystemText(caption);
    const std::wstring wideText = SystemText(text);
    const UINT style = MB_OK | (icon == MessageIcon::kError ? MB_ICONERROR : MB_ICONINFORMATION);
    MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), style);
  }
};

}  // namespace

std::unique_ptr<MessageBoxes> MakeGtkMessageBoxes() {
  return std::make_unique<SystemMessageBoxes>();
}

}  // namespace quillbox::platform
