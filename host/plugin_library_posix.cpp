// The plug-in loaded with dlopen and dlsym.
#include "host/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillbox::host {

namespace {

constexpr std::array<const char*, 14> kExportNames = {DPA_EXPORT_NAMES};

template <typename Fn>
void Resolve(void* handle, const char* name, Fn& out, std::vector<std::string>& missing) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    missing.emplace_back(name);
    return;
  }
  // dlsym hands back an object pointer; POSIX guarantees it converts to a
  // function pointer.
  out = reinterpret_cast<Fn>(symbol);
}

}  // namespace

std::filesystem::path PluginLibrary::DefaultPath() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return "Quillbox.dpm";
  }
  return self.parent_path() / "Quillbox.dpm";
}

PluginLibrary::PluginLibrary(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    throw LoadError("cannot find the plug-in " + path.string() + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw LoadError("the plug-in " + path.string() + " is not a file");
  }
  // A name without a slash would make dlopen search the library path
  // instead of loading the file that was named.
  std::string file = path.string();
  if (file.find('/') == std::string::npos) {
    file = "./" + file;
  }
  // RTLD_LOCAL keeps the plug-in's symbols to itself, as hosts keep their
  // plug-ins apart.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw LoadError("cannot load the plug-in " + path.string() + ": " +
                    (reason != nullptr ? reason : "unknown error"));
  }
  std::vector<std::string> missing;
  static_assert(kExportNames.size() == 14);
  Resolve(handle_, kExportNames[0], api_.Initialize, missing);
  Resolve(handle_, kExportNames[1], api_.Uninitialize, missing);
  Resolve(handle_, kExportNames[2], api_.GetDisplayName, missing);
  Resolve(handle_, kExportNames[3], api_.GetDescription, missing);
  Resolve(handle_, kExportNames[4], api_.GetUniqueID, missing);
  Resolve(handle_, kExportNames[5], api_.IsCapable, missing);
  Resolve(handle_, kExportNames[6], api_.GetSupportedDocTypes, missing);
  Resolve(handle_, kExportNames[7], api_.SetSettings, missing);
  Resolve(handle_, kExportNames[8], api_.GetSettings, missing);
  Resolve(handle_, kExportNames[9], api_.GetSettingsSummary, missing);
  Resolve(handle_, kExportNames[10], api_.ShowConfigUI, missing);
  Resolve(handle_, kExportNames[11], api_.SendDocument, missing);
  Resolve(handle_, kExportNames[12], api_.GetFileList, missing);
  Resolve(handle_, kExportNames[13], api_.GetMetaDataDefinition, missing);
  if (!missing.empty()) {
    std::string names;
    for (const auto& name : missing) {
      names += (names.empty() ? "" : ", ") + name;
    }
    dlclose(handle_);
    handle_ = nullptr;
    throw LoadError("the plug-in " + path.string() + " lacks the export" +
                    (missing.size() > 1 ? "s " : " ") + names);
  }
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
}

}  // namespace quillbox::host
