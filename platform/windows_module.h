// The windows module: the GTK message boxes and the WebKitGTK sign-in
// window live in a library of their own, QuillboxWindows.so, installed
// beside the plug-in. The plug-in links neither GTK nor WebKitGTK; it loads
// the module with dlopen the first time a window is asked for (see
// windows_module_loader.cpp), so a host that never shows a window never
// loads either, and a machine without them still runs the console forms.
//
// The module has one export with C linkage, which hands out a table of
// factories. Both sides are built from this tree with the same compiler and
// C++ runtime, so the objects the factories make are used through their
// C++ interfaces directly; no exception crosses the table.
#pragma once

#include <cstdint>

#include "platform/browser_window.h"
#include "platform/message_box.h"

namespace quillbox::platform {

// Raised whenever the table or the interfaces behind it change, so that a
// plug-in never drives a module built from another tree.
inline constexpr uint32_t kWindowsModuleVersion = 2;

struct WindowsModuleEntry {
  uint32_t version;
  // Initialises GTK on the calling thread (once); false when no display
  // opens. The factories make nothing before this has succeeded.
  bool (*openDisplay)() noexcept;
  // A new message-box form, owned by the caller; null when none can be made.
  MessageBoxes* (*makeMessageBoxes)() noexcept;
  // A new sign-in window, owned by the caller; null when none can be made.
  // `caFile` (UTF-8 path, never null, empty for none) names the extra
  // trusted certificates of the configuration.
  BrowserWindow* (*makeBrowserWindow)(const char* caFile) noexcept;
};

}  // namespace quillbox::platform

// The module's one export: the factory table for `version`, or null when
// the module was built with another one.
#define QUILLBOX_WINDOWS_ENTRY_NAME "QuillboxWindowsEntry"
extern "C" const quillbox::platform::WindowsModuleEntry* QuillboxWindowsEntry(
    uint32_t version) noexcept;
