// One run of the host with one loaded plug-in: DPA_Initialize with the
// chosen language, the stored settings text handed back with
// DPA_SetSettings, then the commands, and DPA_Uninitialize at the end.
//
// A session serves one command (a plain run) or many (`dpa-host shell`), so
// state that lives only while the plug-in is loaded, such as a sign-in,
// carries from one command to the next. Single-threaded: the plug-in is
// called one entry point at a time from the thread that runs the session.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "host/command_line.h"
#include "host/failure_hints.h"
#include "host/plugin_library.h"
#include "host/settings_store.h"

namespace quillbox::host {

class Session {
 public:
  // `language` is the code a command without --lang runs in.
  Session(const PluginExports& api, int32_t language);
  // Calls DPA_Uninitialize when the plug-in was initialised.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Initialises the plug-in and hands it the stored settings text; gives
  // the exit status (0, or 4 when the stored settings cannot be read or the
  // plug-in does not take them; the file is then left as it is).
  int Start();
  // Runs one command and gives its exit status; errors are reported on
  // standard error.
  int Run(const Command& command);
  // Runs the commands read line by line from `in` until "quit", "exit" or
  // the end of input; gives the status of the last command run. `defaults`
  // (the run's --json and --quiet) apply to every line.
  int RunShell(std::FILE* in, OutputMode defaults = {});

 private:
  void Initialize(int32_t language);
  int Dispatch(const Command& command);
  int Info(const Command& command);
  int Settings(const Command& command);
  int List(const Command& command);
  int Metadata(const Command& command);
  int Send(const Command& command);
  int SignIn(const Command& command);
  // Opens the plug-in's configuration and stores the settings after a
  // success; says on standard error what may be wrong after a failure.
  bool ConfigureAndStore();
  // Writes the hints for a failed step, if the host has any for this
  // plug-in, on standard error.
  void HintAtFailure(FailedStep step);
  std::string CurrentSettings();
  // Hands a settings text to the plug-in; false when the plug-in did not
  // take it. DPA_SetSettings reports nothing, so a text it could not read
  // shows only in its settings staying as they were: a text is taken when
  // the plug-in's settings text changes or is the handed text itself. (A
  // text that says nothing new in another form counts as not taken.)
  bool HandOver(const std::string& text);
  void StoreSettings();

  const PluginExports& api_;
  int32_t defaultLanguage_;
  std::optional<int32_t> language_;
  std::optional<SettingsStore> store_;
  std::optional<std::string> storedText_;
  std::string uniqueId_;
  // Whether a sign-in in this loaded plug-in has succeeded.
  bool signedIn_ = false;
};

}  // namespace quillbox::host
