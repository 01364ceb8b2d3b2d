/*
 * Builds the configuration in layers: the built-in defaults go in first, then each setting found
 * in the environment or the file replaces its default. The file is parsed whole into a map before
 * any setting is looked up, and one lookup decides between the two sources. Bad input adds a line
 * to the error stream and loading carries on, so the caller gets a complete configuration back.
 */
#include "platform/config.h"

#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>

#include "platform/build_defaults.h"
#include "util/ascii.h"

namespace quillbox::platform {

namespace {

// Gives an owned copy, so the result stays valid when the argument is a temporary such as a
// substr.
std::string Trim(std::string_view text) {
  return std::string(util::TrimAsciiSpace(text));
}

// Parses `name = value` lines; '#' starts a comment line. Gives false and the
// line number of the first line that is neither.
bool ParseConfigFile(const std::string& text, std::map<std::string, std::string>& values,
                     int& badLine) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') {
      continue;
    }
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos || Trim(trimmed.substr(0, eq)).empty()) {
      badLine = number;
      return false;
    }
    // The split is at the first '=', so "a = b=c" stores "b=c" under "a". A repeated name keeps
    // its last value, and an empty value is stored as such.
    values[Trim(trimmed.substr(0, eq))] = Trim(trimmed.substr(eq + 1));
  }
  return true;
}

// Accepts digits only, at most nine of them, so the value fits even a 32-bit long. "0" and "-5"
// are refused, and `out` is written only on success, which lets callers pass a field that already
// holds its default.
bool ParseSeconds(const std::string& text, long& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 9) {
    return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value <= 0) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

Config LoadConfig(const ConfigSources& sources, std::ostream& errors) {
  Config config;
  config.serviceUrl = kDefaultServiceUrl;
  config.consumerKey = kDefaultConsumerKey;
  config.connectTimeoutSeconds = kDefaultConnectTimeout;
  config.stallTimeoutSeconds = kDefaultStallTimeout;

  std::map<std::string, std::string> file;
  const std::string path = ConfigFilePath(sources);
  if (!path.empty()) {
    if (auto text = sources.readFile(path)) {
      int badLine = 0;
      if (!ParseConfigFile(*text, file, badLine)) {
        errors << "Quillbox: ignoring configuration file " << path << ": line " << badLine
               << " is not of the form 'name = value'\n";
        // Lines ahead of the bad one are already in the map; clearing it keeps a half-read file
        // from taking effect.
        file.clear();
      }
    }
  }

  // Environment over file; each lookup says where the value came from so a
  // report can name it.
  auto lookup = [&](const char* env,
                    const char* key) -> std::optional<std::pair<std::string, std::string>> {
    // A variable set to empty text still counts as given and hides the file's entry.
    if (auto value = sources.environment(env)) {
      return std::make_pair(*value, std::string(env));
    }
    if (auto it = file.find(key); it != file.end()) {
      return std::make_pair(it->second, "'" + std::string(key) + "' in " + path);
    }
    return std::nullopt;
  };

  if (auto v = lookup("QUILLBOX_SERVICE_URL", "service_url")) {
    std::string url = v->first;
    while (url.size() > 1 && url.back() == '/') {
      url.pop_back();
    }
    config.serviceUrl = url;
    config.serviceUrlOrigin = v->second;
  }
  if (auto v = lookup("QUILLBOX_CONSUMER_KEY", "consumer_key")) {
    config.consumerKey = v->first;
  }
  if (auto v = lookup("QUILLBOX_CONSUMER_SECRET", "consumer_secret")) {
    // Empty text leaves the secret unset rather than present but empty.
    if (!v->first.empty()) {
      config.consumerSecret = v->first;
    }
  }
  if (auto v = lookup("QUILLBOX_CA_FILE", "ca_file")) {
    config.caFile = v->first;
  }
  const bool hasDisplay = [&] {
    auto display = sources.environment("DISPLAY");
    auto wayland = sources.environment("WAYLAND_DISPLAY");
    return (display && !display->empty()) || (wayland && !wayland->empty());
  }();
  config.ui =
      sources.gtkBuilt && (hasDisplay || sources.desktopAlways) ? UiKind::kGtk : UiKind::kConsole;
  if (auto v = lookup("QUILLBOX_UI", "ui")) {
    if (v->first == "console") {
      config.ui = UiKind::kConsole;
    } else if (v->first == "gtk") {
      if (sources.gtkBuilt) {
        config.ui = UiKind::kGtk;
      } else {
        errors << "Quillbox: " << v->second << " asks for gtk, but this build has no GTK "
               << "interface; using console\n";
        config.ui = UiKind::kConsole;
      }
    } else {
      // Any other text, "GTK" included, keeps the choice made from the display above.
      errors << "Quillbox: " << v->second << " must be 'gtk' or 'console'\n";
    }
  }
  if (auto v = lookup("QUILLBOX_CONNECT_TIMEOUT", "connect_timeout")) {
    if (!ParseSeconds(v->first, config.connectTimeoutSeconds)) {
      errors << "Quillbox: " << v->second << " is not a positive number of seconds; using "
             << config.connectTimeoutSeconds << "\n";
    }
  }
  if (auto v = lookup("QUILLBOX_STALL_TIMEOUT", "stall_timeout")) {
    if (!ParseSeconds(v->first, config.stallTimeoutSeconds)) {
      errors << "Quillbox: " << v->second << " is not a positive number of seconds; using "
             << config.stallTimeoutSeconds << "\n";
    }
  }
  return config;
}

}  // namespace quillbox::platform
