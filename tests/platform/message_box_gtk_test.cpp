// The GTK form of the message boxes, in a real window on an X server (the
// test runs under xvfb-run), shown by the windows module that the platform
// layer loads on first use, and by the plug-in itself. A timer finds the
// dialog the box put up, reads what it shows and presses OK, as a person
// would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/message_box.h"
#include "support/plugin_loader.h"

namespace quillbox::platform {
namespace {

struct Seen {
  bool found = false;
  std::string title;
  std::string text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  bool modal = false;
  int ticks = 0;
};

gboolean AnswerDialog(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      GtkWindow* window = GTK_WINDOW(item->data);
      seen->found = true;
      seen->title = gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : "";
      gchar* text = nullptr;
      g_object_get(item->data, "text", &text, "message-type", &seen->type, nullptr);
      seen->text = text != nullptr ? text : "";
      g_free(text);
      seen->modal = gtk_window_get_modal(window) != FALSE;
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
      g_list_free(windows);
      return G_SOURCE_REMOVE;
    }
  }
  g_list_free(windows);
  // Give up after about ten seconds, closing nothing: the test then fails
  // on `found` instead of hanging (ctest's time-out bounds it as well).
  return ++seen->ticks < 200 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

TEST(GtkMessageBoxes, ShowsCaptionTextAndIconAndReturnsOnOk) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
  const struct {
    MessageIcon icon;
    GtkMessageType type;
  } cases[] = {{MessageIcon::kInformation, GTK_MESSAGE_INFO},
               {MessageIcon::kError, GTK_MESSAGE_ERROR}};
  for (const auto& c : cases) {
    Seen seen;
    g_timeout_add(50, AnswerDialog, &seen);
    MakeGtkMessageBoxes()->Show(u"Evernote", u"Failed to upload\nthe file \u00e9", c.icon);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "Evernote");
    EXPECT_EQ(seen.text, "Failed to upload\nthe file \xc3\xa9");
    EXPECT_EQ(seen.type, c.type);
    EXPECT_TRUE(seen.modal);
  }
}

TEST(GtkMessageBoxes, PluginShowsItsMessageInAWindow) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
  // The built plug-in itself, with the windows module beside it, asked for
  // windows; it reads the configuration as it loads.
  setenv("QUILLBOX_UI", "gtk", 1);
  {
    test::LoadedPlugin plugin(/*fresh=*/false);
    ASSERT_TRUE(plugin.Loaded());
    plugin.Initialize(0, 0);
    Seen seen;
    g_timeout_add(50, AnswerDialog, &seen);
    EXPECT_EQ(plugin.SendDocument(u"this is not a job", nullptr, 0), 1);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "Evernote");
    EXPECT_EQ(seen.text, "Failed to read the file names from the dezov xml file format");
    EXPECT_EQ(seen.type, GTK_MESSAGE_INFO);
  }
  setenv("QUILLBOX_UI", "console", 1);
}

}  // namespace
}  // namespace quillbox::platform
