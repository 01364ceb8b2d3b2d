// The sign-in window on GTK 3 and WebKitGTK 4.1, part of the windows
// module: a modal window laid out as the sign-in dialog's template (495 x
// 406 dialog units, the browser at 7,7 481 x 379, Cancel at 439,386
// 49 x 14), dialog units turned into pixels from the window font's average
// character size.
//
// Document-complete: WebKitGTK's load-changed reports only the top-level
// page, so the top-level page is reported when its load finishes, and every
// frame inside it reports its own address from a small script run in each
// frame once that frame's load event has fired. The script runs in a world
// of its own, so the page's own scripts cannot post to its message handler.
// The browser keeps nothing on disk.
//
// Certificates: a page whose certificate the system does not trust fails
// to load, as in any browser, unless the configuration names extra trusted
// certificates (the same file the plug-in's own requests trust). Then the
// peer's chain is verified against those certificates for the page's host
// name, and only a chain that verifies is allowed, for that host and this
// window alone, and the page loaded again. Nothing unverified is accepted.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/gtk_session.h"

namespace quillbox::platform {

namespace {

// The template's geometry, in dialog units.
struct DialogRect {
  int x, y, width, height;
};
constexpr DialogRect kDialog{0, 0, 495, 406};
constexpr DialogRect kBrowser{7, 7, 481, 379};
constexpr DialogRect kCancel{439, 386, 49, 14};

constexpr char kScriptWorld[] = "quillbox-sign-in";
constexpr char kFrameHandler[] = "quillboxFrameComplete";
// Posts the frame's address once its document and sub-resources have
// loaded, as the top-level page's load-finished does for the page.
constexpr char kFrameScript[] = R"js(
(function () {
  if (window === window.top) {
    return;
  }
  var post = function () {
    window.webkit.messageHandlers.quillboxFrameComplete.postMessage(String(window.location.href));
  };
  if (document.readyState === 'complete') {
    post();
  } else {
    window.addEventListener('load', post, { once: true });
  }
})();
)js";

// The font's average character width and height in pixels, measured the
// way dialog base units are: the width of the 52 Latin letters, halved over
// 26 and rounded, and the text's line height.
struct BaseUnits {
  int charWidth = 0;
  int charHeight = 0;
};

BaseUnits MeasureBaseUnits(GtkWidget* widget) {
  PangoLayout* layout = gtk_widget_create_pango_layout(
      widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return BaseUnits{(width / 26 + 1) / 2, height};
}

// A dialog-unit rectangle in pixels, rounded as the dialog manager does.
DialogRect ToPixels(const DialogRect& r, const BaseUnits& units) {
  const auto across = [&](int v) { return (v * units.charWidth + 2) / 4; };
  const auto down = [&](int v) { return (v * units.charHeight + 4) / 8; };
  return DialogRect{across(r.x), down(r.y), across(r.width), down(r.height)};
}

// Verifies `certificate` (with the chain it carries) for the host of `uri`
// against the certificates in `database`. Gives the host name when the
// chain is trusted and names that host, else nothing.
std::optional<std::string> VerifiedHost(GTlsDatabase* database, const char* uri,
                                        GTlsCertificate* certificate) {
  GError* error = nullptr;
  GSocketConnectable* identity = g_network_address_parse_uri(uri, 443, &error);
  if (identity == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  const GTlsCertificateFlags problems =
      g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                  identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  std::optional<std::string> host;
  if (error == nullptr && problems == 0) {
    host = g_network_address_get_hostname(G_NETWORK_ADDRESS(identity));
  }
  g_clear_error(&error);
  g_object_unref(identity);
  return host;
}

class WebKitBrowserWindow final : public BrowserWindow {
 public:
  explicit WebKitBrowserWindow(std::string caFile) : caFile_(std::move(caFile)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, (std::string("script-message-received::") + kFrameHandler).c_str(),
                     G_CALLBACK(OnFrameMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kFrameHandler,
                                                                         kScriptWorld);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kFrameScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // An ephemeral context: nothing of the sign-in (the callback address
    // with its verifier, cookies, cache) is written to disk.
    // Certificates the system does not trust fail the page; the window
    // allows one only after verifying it (OnTlsErrors).
    context_ = webkit_web_context_new_ephemeral();
    webkit_website_data_manager_set_tls_errors_policy(
        webkit_web_context_get_website_data_manager(context_), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                    "user-content-manager", content, nullptr));
    g_object_unref(content);  // the view holds it
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), this);

    cancel_ = gtk_button_new_with_label("");
    g_signal_connect(cancel_, "clicked", G_CALLBACK(OnCancel), this);

    const BaseUnits units = MeasureBaseUnits(window_);
    const DialogRect dialog = ToPixels(kDialog, units);
    const DialogRect browser = ToPixels(kBrowser, units);
    const DialogRect cancel = ToPixels(kCancel, units);
    layout_ = gtk_fixed_new();
    gtk_widget_set_size_request(layout_, dialog.width, dialog.height);
    gtk_widget_set_size_request(view_, browser.width, browser.height);
    gtk_widget_set_size_request(cancel_, cancel.width, cancel.height);
    gtk_fixed_put(GTK_FIXED(layout_), view_, browser.x, browser.y);
    gtk_fixed_put(GTK_FIXED(layout_), cancel_, cancel.x, cancel.y);
    gtk_container_add(GTK_CONTAINER(window_), layout_);
    cancelRight_ = cancel.x + cancel.width;
    cancelTop_ = cancel.y;
  }

  ~WebKitBrowserWindow() override {
    CancelReload();
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    g_object_unref(context_);
    if (trusted_ != nullptr) {
      g_object_unref(trusted_);
    }
    DrainGtkEvents();
  }

  WebKitBrowserWindow(const WebKitBrowserWindow&) = delete;
  WebKitBrowserWindow& operator=(const WebKitBrowserWindow&) = delete;

  void Navigate(WideView url) override {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), ToUtf8(url).c_str());
  }

  WideString LocationUrl() override {
    const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
    return uri != nullptr ? FromUtf8(uri) : WideString();
  }

  void End(int32_t result) override {
    if (events_ == nullptr || ended_) {
      return;  // not running, or already ending
    }
    ended_ = true;
    result_ = result;
    if (loop_ != nullptr) {
      g_main_loop_quit(loop_);
    }
  }

  int32_t RunModal(const BrowserWindowTexts& texts, Events& events) override {
    gtk_window_set_title(GTK_WINDOW(window_), ToUtf8(texts.title).c_str());
    gtk_button_set_label(GTK_BUTTON(cancel_), ToUtf8(texts.cancelLabel).c_str());
    // A label wider than the template's button widens it to the left, so
    // the text shows whole and the button keeps its right edge.
    gtk_widget_show_all(layout_);  // a hidden widget asks for no room
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_width(cancel_, &minimum, &natural);
    gtk_fixed_move(GTK_FIXED(layout_), cancel_, cancelRight_ - minimum, cancelTop_);
    events_ = &events;
    ended_ = false;
    result_ = kDialogCancel;
    failure_ = nullptr;
    gtk_widget_show_all(window_);
    Deliver([&] { events.Started(*this); });
    if (!ended_) {
      loop_ = g_main_loop_new(nullptr, FALSE);
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
      loop_ = nullptr;
    }
    // Nothing of this run reaches the owner any more, even if the host
    // runs GTK's loop later.
    events_ = nullptr;
    CancelReload();
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view_));
    gtk_widget_hide(window_);
    DrainGtkEvents();
    if (failure_) {
      std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    return result_;
  }

 private:
  // Runs one call into the owner from a GTK callback. An exception must not
  // unwind through GLib's C frames: it ends the run and RunModal rethrows it.
  template <typename Call>
  void Deliver(Call call) {
    try {
      call();
    } catch (...) {
      failure_ = std::current_exception();
      End(kDialogCancel);
    }
  }

  void DocumentComplete(const char* uri) {
    if (events_ == nullptr || ended_ || uri == nullptr) {
      return;
    }
    const WideString url = FromUtf8(uri);
    Deliver([&] { events_->DocumentComplete(*this, url); });
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) {
      static_cast<WebKitBrowserWindow*>(self)->DocumentComplete(webkit_web_view_get_uri(view));
    }
  }

  static void OnFrameMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                             gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) {
      return;
    }
    gchar* uri = jsc_value_to_string(value);
    static_cast<WebKitBrowserWindow*>(self)->DocumentComplete(uri);
    g_free(uri);
  }

  // The configuration's extra trusted certificates, read on first need;
  // null when there are none or the file cannot be used.
  GTlsDatabase* Trusted() {
    if (!trustedTried_ && !caFile_.empty()) {
      trustedTried_ = true;
      GError* error = nullptr;
      trusted_ = g_tls_file_database_new(caFile_.c_str(), &error);
      g_clear_error(&error);
    }
    return trusted_;
  }

  // The page at `uri` failed on a certificate the system does not trust.
  // True when the chain verifies against the extra trusted certificates for
  // the page's host: that certificate is then allowed for that host and the
  // page loads again. A host whose allowed certificate fails again is not
  // retried, so a page can never load in a circle.
  bool AllowIfVerified(const char* uri, GTlsCertificate* certificate) {
    if (events_ == nullptr || ended_ || uri == nullptr || certificate == nullptr) {
      return false;
    }
    GTlsDatabase* database = Trusted();
    if (database == nullptr) {
      return false;
    }
    const std::optional<std::string> host = VerifiedHost(database, uri, certificate);
    if (!host || !allowedHosts_.insert(*host).second) {
      return false;
    }
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host->c_str());
    // Loaded again once the failed load has finished.
    CancelReload();
    reloadUri_ = uri;
    reload_ = g_idle_add(OnReload, this);
    return true;
  }

  void CancelReload() {
    if (reload_ != 0) {
      g_source_remove(reload_);
      reload_ = 0;
    }
  }

  static gboolean OnReload(gpointer data) {
    auto* self = static_cast<WebKitBrowserWindow*>(data);
    self->reload_ = 0;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(self->view_), self->reloadUri_.c_str());
    return G_SOURCE_REMOVE;
  }

  // True stops WebKit's error page: the page is about to load again.
  static gboolean OnTlsErrors(WebKitWebView*, const gchar* uri, GTlsCertificate* certificate,
                              GTlsCertificateFlags, gpointer self) {
    return static_cast<WebKitBrowserWindow*>(self)->AllowIfVerified(uri, certificate) ? TRUE
                                                                                      : FALSE;
  }

  static void OnCancel(GtkButton*, gpointer self) {
    static_cast<WebKitBrowserWindow*>(self)->End(kDialogCancel);
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebKitBrowserWindow*>(self)->End(kDialogCancel);
    return TRUE;  // the window stays until RunModal hides it
  }

  const std::string caFile_;  // extra trusted certificates (PEM), empty for none
  GTlsDatabase* trusted_ = nullptr;
  bool trustedTried_ = false;
  std::set<std::string> allowedHosts_;  // hosts with a verified certificate allowed
  guint reload_ = 0;                    // the pending load again, if any
  std::string reloadUri_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* cancel_ = nullptr;
  GtkWidget* layout_ = nullptr;
  int cancelRight_ = 0;  // the template's right edge and top of Cancel, pixels
  int cancelTop_ = 0;
  GMainLoop* loop_ = nullptr;
  Events* events_ = nullptr;
  bool ended_ = false;
  int32_t result_ = kDialogCancel;
  std::exception_ptr failure_;
};

}  // namespace

std::unique_ptr<BrowserWindow> MakeWebKitBrowserWindow(const std::string& caFile) {
  return std::make_unique<WebKitBrowserWindow>(caFile);
}

}  // namespace quillbox::platform
