// Message boxes: a caption, a text, an icon and one OK button, modal on the
// calling thread and without owner window.
//
// Two forms exist: a GTK dialog when a display is available, and a console
// line "caption: text" on the error stream. The configuration chooses.
#pragma once

#include <iosfwd>
#include <memory>

#include "platform/config.h"
#include "platform/text.h"

namespace quillbox::platform {

enum class MessageIcon { kInformation, kError };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows the message and returns when the user has dismissed it.
  virtual void Show(WideView caption, WideView text, MessageIcon icon) = 0;
};

// Writes "caption: text" and a line feed to `out` (UTF-8).
std::unique_ptr<MessageBoxes> MakeConsoleMessageBoxes(std::ostream& out);
// A GTK message dialog; falls back to the console form on standard error
// when GTK cannot open a display, or when the build has no GTK.
std::unique_ptr<MessageBoxes> MakeGtkMessageBoxes();
// The form the configuration asks for.
std::unique_ptr<MessageBoxes> MakeMessageBoxes(UiKind ui);

}  // namespace quillbox::platform
