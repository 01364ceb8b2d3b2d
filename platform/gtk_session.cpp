/*
 * Initialises GTK once per process, keeping the first answer, failure included, and drains pending
 * events without blocking.
 */
#include "platform/gtk_session.h"

#include <gtk/gtk.h>

namespace quillbox::platform {

bool EnsureGtk() {
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return ready;
}

void DrainGtkEvents() {
  while (gtk_events_pending()) {
    gtk_main_iteration_do(FALSE);
  }
}

}  // namespace quillbox::platform
