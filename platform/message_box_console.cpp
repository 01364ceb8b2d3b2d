/*
 * Writes each message as one UTF-8 line to a stream and picks between this form and the windowed
 * one by UiKind. Show does not wait for the user.
 */
#include <iostream>
#include <ostream>

#include "platform/message_box.h"

namespace quillbox::platform {

namespace {

class ConsoleMessageBoxes final : public MessageBoxes {
 public:
  explicit ConsoleMessageBoxes(std::ostream& out) : out_(out) {}

  void Show(WideView caption, WideView text, MessageIcon /*icon*/) override {
    out_ << ToUtf8(caption) << ": " << ToUtf8(text) << '\n';
    out_.flush();
  }

 private:
  // Borrowed, so the stream must outlive this object.
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<MessageBoxes> MakeConsoleMessageBoxes(std::ostream& out) {
  return std::make_unique<ConsoleMessageBoxes>(out);
}

std::unique_ptr<MessageBoxes> MakeMessageBoxes(UiKind ui) {
  if (ui == UiKind::kGtk) {
    return MakeGtkMessageBoxes();
  }
  return MakeConsoleMessageBoxes(std::cerr);
}

}  // namespace quillbox::platform
