// The windows module's one export: the table of factories the plug-in's
// loader asks for. Nothing here throws past the table: a window that cannot
// be made is a null pointer, and the plug-in then uses the console form.
#include "platform/gtk_session.h"
#include "platform/windows_module.h"

namespace quillbox::platform {

namespace {

bool OpenDisplay() noexcept {
  try {
    return EnsureGtk();
  } catch (...) {
    return false;
  }
}

MessageBoxes* NewMessageBoxes() noexcept {
  try {
    return EnsureGtk() ? MakeGtkDialogMessageBoxes().release() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

BrowserWindow* NewBrowserWindow(const char* caFile) noexcept {
  try {
    return EnsureGtk() ? MakeWebKitBrowserWindow(caFile != nullptr ? caFile : "").release()
                       : nullptr;
  } catch (...) {
    return nullptr;
  }
}

constexpr WindowsModuleEntry kEntry{kWindowsModuleVersion, OpenDisplay, NewMessageBoxes,
                                    NewBrowserWindow};

}  // namespace

}  // namespace quillbox::platform

extern "C" __attribute__((visibility("default"))) const quillbox::platform::WindowsModuleEntry*
QuillboxWindowsEntry(uint32_t version) noexcept {
  return version == quillbox::platform::kWindowsModuleVersion ? &quillbox::platform::kEntry
                                                              : nullptr;
}
