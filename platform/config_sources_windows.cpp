// Where the configuration comes from on Windows: the process environment
// and the file %APPDATA%\Quillbox\quillbox.conf. Message boxes are the
// system's own windows, which need no display variable.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/config.h"
#include "platform/windows_system.h"

namespace quillbox::platform {

namespace {

// A drive path ("C:\..." or "C:/...") or a UNC path ("\\server\share").
bool IsAbsoluteWindowsPath(const std::string& path) {
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool unc = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
  return drive || unc;
}

}  // namespace

ConfigSources ProcessConfigSources() {
  ConfigSources sources;
  sources.environment = ProcessEnvironment;
  sources.readFile = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(std::filesystem::path(SystemText(FromUtf8(path))), std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  sources.gtkBuilt = true;
  sources.desktopAlways = true;
  return sources;
}

std::string ConfigFilePath(const ConfigSources& sources) {
  // A relative APPDATA is ignored rather than read from whatever the host's
  // working folder happens to be.
  if (auto appData = sources.environment("APPDATA"); appData && IsAbsoluteWindowsPath(*appData)) {
    std::string folder = *appData;
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) {
      folder.pop_back();
    }
    return folder + "\\Quillbox\\quillbox.conf";
  }
  return {};
}

}  // namespace quillbox::platform
