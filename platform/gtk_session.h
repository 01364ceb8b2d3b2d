// GTK start-up shared by the windows of the windows module (see
// windows_module.h). The plug-in runs on the host's thread; GTK is
// initialised there on first use.
#pragma once

#include <memory>
#include <string>

#include "platform/browser_window.h"
#include "platform/message_box.h"

namespace quillbox::platform {

// Initialises GTK on the calling thread once; false when no display opens.
// Never exits the process (gtk_init_check, not gtk_init).
bool EnsureGtk();
// Runs pending GTK events so that a closed window disappears at once.
void DrainGtkEvents();

// The module's windows; both need EnsureGtk to have succeeded.
std::unique_ptr<MessageBoxes> MakeGtkDialogMessageBoxes();
// `caFile`: the extra trusted certificates (PEM), empty for none.
std::unique_ptr<BrowserWindow> MakeWebKitBrowserWindow(const std::string& caFile);

}  // namespace quillbox::platform
