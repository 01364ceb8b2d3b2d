// The plug-in loaded with dlopen and dlsym.
#include "host/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillbox::host {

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
  try {
    api_ = ResolveExports(path.string(), [this](const char* name) {
      dlerror();
      // dlsym hands back an object pointer; POSIX guarantees it converts to
      // a function pointer.
      return reinterpret_cast<ExportAddress>(dlsym(handle_, name));
    });
  } catch (const LoadError&) {
    dlclose(handle_);
    handle_ = nullptr;
    throw;
  }
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
}

}  // namespace quillbox::host
