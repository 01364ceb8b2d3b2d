// The console form of the message boxes: "caption: text" and a line feed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/browser_window.h"
#include "platform/build_defaults.h"
#include "platform/message_box.h"

namespace quillbox::platform {
namespace {

// Sends std::cerr into a string for the life of the object.
class CapturedErrorStream {
 public:
  CapturedErrorStream() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedErrorStream() { std::cerr.rdbuf(old_); }
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

TEST(MessageBox, ConsoleFormIsOneCaptionAndTextLine) {
  struct Case {
    WideString caption;
    WideString text;
    MessageIcon icon;
    std::string expected;
  };
  const Case cases[] = {
      {u"Evernote", u"Failed to upload the file", MessageIcon::kError,
       "Evernote: Failed to upload the file\n"},
      // A line feed inside the text is written as it is.
      {u"Evernote", u"Fehler beim Hochladen von Dateien:\n Es wurde", MessageIcon::kInformation,
       "Evernote: Fehler beim Hochladen von Dateien:\n Es wurde\n"},
      {u"Evernote", u"\u4e0a\u8f09\u6a94\u6848\u5931\u6557\u3002", MessageIcon::kError,
       "Evernote: \xe4\xb8\x8a\xe8\xbc\x89\xe6\xaa\x94\xe6\xa1\x88\xe5\xa4\xb1\xe6\x95\x97\xe3\x80"
       "\x82\n"},
      {u"", u"", MessageIcon::kError, ": \n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    MakeConsoleMessageBoxes(out)->Show(c.caption, c.text, c.icon);
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(MessageBox, ConsoleChoiceWritesToTheErrorStream) {
  CapturedErrorStream captured;
  MakeMessageBoxes(UiKind::kConsole)
      ->Show(u"Evernote", u"Failed to upload the file", MessageIcon::kError);
  EXPECT_EQ(captured.Text(), "Evernote: Failed to upload the file\n");
}

TEST(MessageBox, WindowFormWithoutDisplayFallsBackToTheConsole) {
  // No display of any kind can be opened here, so nothing can wait for a
  // person to press OK.
  std::optional<std::string> saved[3];
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND"};
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(names[i])) {
      saved[i] = value;
    }
  }
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  {
    // The windows module (beside this program) loads, finds no display and
    // says so once; the message and the sign-in window take their console
    // forms.
    CapturedErrorStream captured;
    MakeGtkMessageBoxes()->Show(u"Evernote", u"Failed to upload the file", MessageIcon::kError);
    EXPECT_EQ(MakeWindowedBrowserWindow(""), nullptr);
    MakeGtkMessageBoxes()->Show(u"Evernote", u"again", MessageIcon::kError);
    EXPECT_EQ(captured.Text(), std::string(kBuiltWithGtk ? "Quillbox: windows cannot be shown (no "
                                                           "display could be opened); using the "
                                                           "console instead\n"
                                                         : "") +
                                   "Evernote: Failed to upload the file\nEvernote: again\n");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace quillbox::platform
