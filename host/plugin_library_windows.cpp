// The plug-in loaded with LoadLibraryW and GetProcAddress.
#include <windows.h>

#include "host/plugin_library.h"
#include "platform/windows_system.h"

namespace quillbox::host {

namespace {

// Goes through UTF-16 because path.string() would use the system's narrow code page, which may
// lack some characters of the path.
std::string Shown(const std::filesystem::path& path) {
  return ToUtf8(WideString(path.u16string()));
}

}  // namespace

std::filesystem::path PluginLibrary::DefaultPath() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) {
      return "Quillbox.dpm";
    }
    // A truncated result returns the full buffer size, so only a smaller length is complete.
    // Otherwise the buffer doubles and the call is repeated: 260, 520, 1040 characters.
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  return std::filesystem::path(self).parent_path() / "Quillbox.dpm";
}

PluginLibrary::PluginLibrary(const std::filesystem::path& path) {
  // Checked before loading, so a missing file and a directory each get their own message.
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
  // If the path cannot be made absolute, the one given is used as it stands.
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  // With a full path, this flag makes the search for the plug-in's own dependencies start in its
  // directory rather than in the host's.
  HMODULE module =
      LoadLibraryExW((error ? path : full).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    throw LoadError("cannot load the plug-in " + Shown(path) + ": " +
                    platform::SystemErrorMessage(GetLastError()));
  }
  handle_ = module;
  try {
    api_ = ResolveExports(Shown(path), [module](const char* name) {
      // GetProcAddress hands back a generic function pointer.
      return reinterpret_cast<ExportAddress>(GetProcAddress(module, name));
    });
  } catch (const LoadError&) {
    // The destructor does not run for an object whose constructor throws, so the module must be
    // released here.
    FreeLibrary(module);
    handle_ = nullptr;
    throw;
  }
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) {
    FreeLibrary(static_cast<HMODULE>(handle_));
  }
}

}  // namespace quillbox::host
