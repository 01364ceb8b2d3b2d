// The GTK form of the message boxes, part of the windows module.
#include <gtk/gtk.h>

#include "platform/gtk_session.h"
#include "platform/message_box.h"

namespace quillbox::platform {

namespace {

class GtkMessageBoxes final : public MessageBoxes {
 public:
  void Show(WideView caption, WideView text, MessageIcon icon) override {
    const GtkMessageType type = icon == MessageIcon::kError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    const std::string body = ToUtf8(text);
    // The text goes through "%s" because the parameter is a printf format: a message such as "100%
    // done" would otherwise be parsed for arguments.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(caption).c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Runs a nested main loop until the user answers or closes the dialog; the response is
    // ignored, and the widget must still be destroyed afterwards.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    DrainGtkEvents();
  }
};

}  // namespace

std::unique_ptr<MessageBoxes> MakeGtkDialogMessageBoxes() {
  return std::make_unique<GtkMessageBoxes>();
}

}  // namespace quillbox::platform
