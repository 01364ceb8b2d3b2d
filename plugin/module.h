// The plug-in's module object and the values that live as long as the
// library is loaded.
//
// Everything here belongs to the host's calling thread: the host calls one
// entry point at a time, so nothing is locked.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "platform/config.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "settings/dpa_settings.h"
#include "signin/sign_in_flow.h"
#include "upload/upload_queue.h"

namespace quillbox {

// The sign-in results (TemporaryToken, TemporaryTokenSecret,
// AuthenticationToken, Verifier, NoteStoreUrl, UserId) are members through
// signin::SignInResults, which the sign-in writes; none of them is ever
// written to the settings text.
class CQuillboxApp : public signin::SignInResults {
 public:
  // The entry most recently queued by the job intake.
  UploadQueueEntry WorkingEntry;
  // Files waiting for the upload run; the intake appends, the run empties.
  UploadQueue Queue;
};

// The module-wide values, created when the library loads.
struct ModuleState {
  CQuillboxApp app;
  uint16_t languageId = 0;                               // 0 until DPA_Initialize
  DPAUtils::DPAPlugInSettings settings;                  // the settings root
  platform::Config config;                               // read once at load
  std::unique_ptr<platform::MessageBoxes> messageBoxes;  // the form config.ui names
  // Every file and folder the plug-in touches goes through this; tests
  // hand in a double.
  platform::FileSystem* files = &platform::SystemFileSystem();
};

// Builds the module state from the process's configuration (reporting an
// unusable configuration on standard error).
std::unique_ptr<ModuleState> MakeModuleState();

// Keeps the configuration's service address when the URL parser of the
// requests takes it as one (http or https, host, optional port); otherwise
// reports it on `errors`, naming where it was given, and puts the build's
// default in its place.
void CheckServiceAddress(platform::Config& config, std::ostream& errors);

// The process's module state, made on first use; the plug-in's exports make
// it while the library loads.
ModuleState& Module();

// Maps DPA_Initialize's language code to a language id.
uint16_t LanguageIdForCode(int32_t code);

}  // namespace quillbox
