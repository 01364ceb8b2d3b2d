// The plug-in loaded with LoadLibraryW and GetProcAddress.
#include <windows.h>

#include <array>
#include <vector>

#include "host/plugin_library.h"
#include "platform/windows_system.h"

namespace quillbox::host {

namespace {

constexpr std::array<const char*, 14> kExportNames = {DPA_EXPORT_NAMES};

std::string Shown(const std::filesystem::path& path) {
  return ToUtf8(WideString(path.u16string()));
}

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn& out, std::vector<std::string>& missing) {
  const FARPROC symbol = GetProcAddress(module, name);
  if (symbol == nullptr) {
    missing.emplace_back(name);
    return;
  }
  // GetProcAddress hands back a generic function pointer; the export's own
  // type is the one the boundary header names.
  out = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(symbol));
}

}  // namespace

std::filesystem::path PluginLibrary::DefaultPath() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) {
      return "Quillbox.dpm";
    }
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  return std::filesystem::path(self).parent_path() / "Quillbox.dpm";
}

PluginLibrary::PluginLibrary(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw LoadError("cannot find the plug-in " + Shown(path) + ": " +
                    platform::SystemErrorMessage(GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw LoadError("the plug-in " + Shown(path) + " is not a file");
  }
  // A full path, so the system loads the file that was named rather than
  // searching its library path for the name.
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  HMODULE module =
      LoadLibraryExW((error ? path : full).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    throw LoadError("cannot load the plug-in " + Shown(path) + ": " +
                    platform::SystemErrorMessage(GetLastError()));
  }
  handle_ = module;
  std::vector<std::string> missing;
  static_assert(kExportNames.size() == 14);
  Resolve(module, kExportNames[0], api_.Initialize, missing);
  Resolve(module, kExportNames[1], api_.Uninitialize, missing);
  Resolve(module, kExportNames[2], api_.GetDisplayName, missing);
  Resolve(module, kExportNames[3], api_.GetDescription, missing);
  Resolve(module, kExportNames[4], api_.GetUniqueID, missing);
  Resolve(module, kExportNames[5], api_.IsCapable, missing);
  Resolve(module, kExportNames[6], api_.GetSupportedDocTypes, missing);
  Resolve(module, kExportNames[7], api_.SetSettings, missing);
  Resolve(module, kExportNames[8], api_.GetSettings, missing);
  Resolve(module, kExportNames[9], api_.GetSettingsSummary, missing);
  Resolve(module, kExportNames[10], api_.ShowConfigUI, missing);
  Resolve(module, kExportNames[11], api_.SendDocument, missing);
  Resolve(module, kExportNames[12], api_.GetFileList, missing);
  Resolve(module, kExportNames[13], api_.GetMetaDataDefinition, missing);
  if (!missing.empty()) {
    std::string names;
    for (const auto& name : missing) {
      names += (names.empty() ? "" : ", ") + name;
    }
    FreeLibrary(module);
    handle_ = nullptr;
    throw LoadError("the plug-in " + Shown(path) + " lacks the export" +
                    (missing.size() > 1 ? "s " : " ") + names);
  }
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) {
    FreeLibrary(static_cast<HMODULE>(handle_));
  }
}

}  // namespace quillbox::host
