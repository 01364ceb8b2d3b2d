// GTK start-up shared by the windows the plug-in shows. The plug-in runs on
// the host's thread; GTK is initialised there on first use.
#pragma once

namespace quillbox::platform {

// Initialises GTK on the calling thread once; false when no display opens.
bool EnsureGtk();
// Runs pending GTK events so that a closed window disappears at once.
void DrainGtkEvents();

}  // namespace quillbox::platform
