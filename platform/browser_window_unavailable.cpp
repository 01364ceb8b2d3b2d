// Builds without a windowed sign-in window: the console form is always used.
#include "platform/browser_window.h"

namespace quillbox::platform {

std::unique_ptr<BrowserWindow> MakeWindowedBrowserWindow(const std::string& /*caFile*/) {
  return nullptr;
}

}  // namespace quillbox::platform
