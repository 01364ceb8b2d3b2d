// Builds without GTK show every message box in its console form.
#include <iostream>

#include "platform/message_box.h"

namespace quillbox::platform {

std::unique_ptr<MessageBoxes> MakeGtkMessageBoxes() {
  return MakeConsoleMessageBoxes(std::cerr);
}

}  // namespace quillbox::platform
