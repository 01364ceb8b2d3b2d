// The windowed sign-in window on Windows: the modal dialog of resource
// template 5013 around the system's web browser control. Not built yet, so
// the sign-in takes the console form.
#include "platform/browser_window.h"

namespace quillbox::platform {

std::unique_ptr<BrowserWindow> MakeWindowedBrowserWindow() {
  return nullptr;
}

}  // namespace quillbox::platform
