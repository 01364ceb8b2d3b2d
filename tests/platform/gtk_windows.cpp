/*
 * Finds the visible window holding a web view, saves screen pictures, runs callbacks from the GLib
 * main loop and records page loads. The timers fire only while a main loop runs, which lets a test
 * act on a window whose modal loop is blocking its own code. The load recorder listens at the
 * signal level, so it needs no pointer to a view.
 */
#include "gtk_windows.h"

#include <gtest/gtest.h>

#include <utility>

namespace quillbox::test {

namespace {

// Views and buttons are tested before containers because both are GtkContainers too in GTK 3; the
// other order would descend into them and record neither. A later match overwrites an earlier one.
void Collect(GtkWidget* widget, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    shown->view = widget;
  } else if (GTK_IS_BUTTON(widget)) {
    shown->button = widget;
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), Collect, data);
  }
}

}  // namespace

Shown FindSignInWindow() {
  Shown shown;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      continue;
    }
    Shown candidate;
    gtk_container_forall(GTK_CONTAINER(item->data), Collect, &candidate);
    if (candidate.view != nullptr) {
      candidate.window = GTK_WINDOW(item->data);
      shown = candidate;
    }
  }
  // Frees only the list; the windows stay owned by GTK.
  g_list_free(windows);
  return shown;
}

void SaveScreenshot(const char* path) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                  gdk_window_get_height(root));
  // A failed assertion returns from this function only; the caller carries on.
  ASSERT_NE(picture, nullptr);
  GError* error = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save(picture, path, "png", &error, nullptr))
      << (error != nullptr ? error->message : "");
  if (error != nullptr) {
    g_error_free(error);
  }
  g_object_unref(picture);
}

void Later(guint milliseconds, std::function<void()> then) {
  // The source owns this heap copy: the destroy notify deletes it once the source is removed,
  // after the single run.
  auto* call = new std::function<void()>(std::move(then));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Repeating::Repeating(guint milliseconds, std::function<bool()> step) : step_(std::move(step)) {
  source_ = g_timeout_add(milliseconds, Run, this);
}

Repeating::~Repeating() {
  if (source_ != 0) {
    g_source_remove(source_);
  }
}

gboolean Repeating::Run(gpointer self) {
  auto* repeating = static_cast<Repeating*>(self);
  if (repeating->step_()) {
    // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep the destructor
    // from removing it again.
    repeating->source_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

WebViewLoads::WebViewLoads() {
  // The view's signals exist once its class has been set up, which may
  // not have happened yet when no view was made before.
  viewClass_ = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  changedSignal_ = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
  failedSignal_ = g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW);
  EXPECT_NE(changedSignal_, 0u);
  EXPECT_NE(failedSignal_, 0u);
  // An emission hook sees the signal from every instance, including views created later.
  changedHook_ = g_signal_add_emission_hook(changedSignal_, 0, OnLoadChanged, this, nullptr);
  failedHook_ = g_signal_add_emission_hook(failedSignal_, 0, OnLoadFailed, this, nullptr);
}

WebViewLoads::~WebViewLoads() {
  g_signal_remove_emission_hook(changedSignal_, changedHook_);
  g_signal_remove_emission_hook(failedSignal_, failedHook_);
  g_type_class_unref(viewClass_);
}

gboolean WebViewLoads::OnLoadChanged(GSignalInvocationHint*, guint count, const GValue* values,
                                     gpointer self) {
  // Value 0 is the emitting view and value 1 the load event. WebKitGTK also reports a failed load
  // as finished, so one page can enter both lists.
  if (count >= 2 && g_value_get_enum(&values[1]) == WEBKIT_LOAD_FINISHED) {
    const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(g_value_get_object(&values[0])));
    static_cast<WebViewLoads*>(self)->finished.emplace_back(uri != nullptr ? uri : "");
  }
  return TRUE;  // stay
}

gboolean WebViewLoads::OnLoadFailed(GSignalInvocationHint*, guint count, const GValue* values,
                                    gpointer self) {
  // Value 2 is the failing address; value 1 is again the load event.
  if (count >= 3) {
    const gchar* uri = g_value_get_string(&values[2]);
    static_cast<WebViewLoads*>(self)->failed.emplace_back(uri != nullptr ? uri : "");
  }
  return TRUE;
}

}  // namespace quillbox::test
