// The configuration values of the plug-in.
//
// Each value has a build-time default and can be set when the library loads:
// the environment wins over the file $XDG_CONFIG_HOME/quillbox/quillbox.conf
// (default ~/.config/quillbox/quillbox.conf; on Windows
// %APPDATA%\Quillbox\quillbox.conf), which wins over the default.
// Loading never fails: a file that cannot be used is reported once on the
// error stream and ignored, and a value that cannot be used is reported and
// left at its default. No secret is ever written to the report. The service
// address is kept as text: where the plug-in reads the configuration it
// checks the address with the URL parser its requests use, since this layer
// knows nothing of URLs.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace quillbox::platform {

enum class UiKind { kGtk, kConsole };

struct Config {
  std::string serviceUrl;                     // as given, without trailing '/'
  std::string serviceUrlOrigin;               // where it was given; empty: the default
  std::string consumerKey;                    // may be empty
  std::optional<std::string> consumerSecret;  // never compiled in
  std::string caFile;                         // extra trusted PEM certificates
  UiKind ui = UiKind::kConsole;
  long connectTimeoutSeconds = 30;
  long stallTimeoutSeconds = 120;
};

// Where the loader reads from; tests replace both.
struct ConfigSources {
  EnvironmentLookup environment;
  // Gives the configuration file's text, or nothing when there is no file.
  std::function<std::optional<std::string>(const std::string& path)> readFile;
  bool gtkBuilt = false;
  // Windows can be shown without a display variable (Windows' desktop).
  bool desktopAlways = false;
};

// The sources of the running process: its environment, the file system, and whether
// this build carries the windowed interface (GTK; on Windows the system's
// own windows). One implementation file per platform.
ConfigSources ProcessConfigSources();

// Path of the configuration file for the given sources.
std::string ConfigFilePath(const ConfigSources& sources);

// Reads the configuration; problems go to `errors`, one line each.
Config LoadConfig(const ConfigSources& sources, std::ostream& errors);

}  // namespace quillbox::platform
