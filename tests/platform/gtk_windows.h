// Test-side tools for the windows the windows module shows, used from the
// test process after the module has loaded (both use the one GTK and
// WebKitGTK of the process): finding the sign-in window among GTK's
// top-level windows, timers on the main loop the modal window runs, a
// picture of the screen, and a record of what every web view loaded, taken
// with signal emission hooks so the window itself needs no test hook.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace quillbox::test {

// What a person sees of the sign-in window.
struct Shown {
  GtkWindow* window = nullptr;
  GtkWidget* view = nullptr;    // the WebKitWebView
  GtkWidget* button = nullptr;  // Cancel
};

// The visible top-level window holding a web view; all null when none.
Shown FindSignInWindow();

// Saves the whole screen as a PNG file (fails the test when it cannot).
void SaveScreenshot(const char* path);

// Runs `then` once from the main loop after `milliseconds`.
void Later(guint milliseconds, std::function<void()> then);

// Calls `step` from the main loop every `milliseconds` until it returns
// true or the object goes away.
class Repeating {
 public:
  Repeating(guint milliseconds, std::function<bool()> step);
  ~Repeating();
  Repeating(const Repeating&) = delete;
  Repeating& operator=(const Repeating&) = delete;

 private:
  static gboolean Run(gpointer self);
  std::function<bool()> step_;
  guint source_ = 0;
};

// Every top-level page any web view of the process finished loading, and
// every page whose load failed, while the object lives.
class WebViewLoads {
 public:
  WebViewLoads();
  ~WebViewLoads();
  WebViewLoads(const WebViewLoads&) = delete;
  WebViewLoads& operator=(const WebViewLoads&) = delete;

  std::vector<std::string> finished;
  std::vector<std::string> failed;

 private:
  static gboolean OnLoadChanged(GSignalInvocationHint*, guint count, const GValue* values,
                                gpointer self);
  static gboolean OnLoadFailed(GSignalInvocationHint*, guint count, const GValue* values,
                               gpointer self);
  gpointer viewClass_ = nullptr;
  guint changedSignal_ = 0;
  guint failedSignal_ = 0;
  gulong changedHook_ = 0;
  gulong failedHook_ = 0;
};

}  // namespace quillbox::test
