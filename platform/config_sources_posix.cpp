// Where the configuration comes from on Linux: the process environment and
// the file under the XDG configuration folder.
#include <fstream>
#include <sstream>

#include "platform/build_defaults.h"
#include "platform/config.h"

namespace quillbox::platform {

ConfigSources ProcessConfigSources() {
  ConfigSources sources;
  sources.environment = ProcessEnvironment;
  sources.readFile = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  sources.gtkBuilt = kBuiltWithGtk;
  return sources;
}

std::string ConfigFilePath(const ConfigSources& sources) {
  // A relative XDG_CONFIG_HOME (or HOME) is ignored, as the XDG rules say,
  // rather than read from whatever the host's working folder happens to be.
  if (auto xdg = sources.environment("XDG_CONFIG_HOME"); xdg && xdg->starts_with('/')) {
    return *xdg + "/quillbox/quillbox.conf";
  }
  if (auto home = sources.environment("HOME"); home && home->starts_with('/')) {
    return *home + "/.config/quillbox/quillbox.conf";
  }
  return {};
}

}  // namespace quillbox::platform
