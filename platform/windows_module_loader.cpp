// Loads the windows module (windows_module.h) the first time a window is
// asked for, from the folder of the file this code is linked into (the
// plug-in, or a test program). When the module or one of its libraries
// cannot be loaded, or no display opens, one line on standard error says so
// and every window of this process takes its console form.
#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/windows_module.h"

namespace quillbox::platform {

namespace {

// The folder of the shared object (or program) holding this function.
std::filesystem::path OwnFolder() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&OwnFolder), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return {};
  }
  // The program itself has no name in its link map entry. A library's name
  // is the path it was loaded by, which may be relative to the folder the
  // host was in at that time.
  std::error_code error;
  std::filesystem::path file = map->l_name != nullptr && map->l_name[0] != '\0'
                                   ? std::filesystem::path(map->l_name)
                                   : std::filesystem::read_symlink("/proc/self/exe", error);
  if (file.empty()) {
    return {};
  }
  file = std::filesystem::absolute(file, error);
  return error ? std::filesystem::path() : file.parent_path();
}

// Found while the library loads, before the host can change its working
// folder; loading the module itself waits for the first window.
const std::filesystem::path kOwnFolder = OwnFolder();

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return text;
}

const WindowsModuleEntry* OpenWindowsModule(std::string& reason) {
  const std::filesystem::path& folder = kOwnFolder;
  if (folder.empty()) {
    reason = "the plug-in's folder is unknown";
    return nullptr;
  }
  const std::string path = (folder / QUILLBOX_WINDOWS_MODULE_FILE).string();
  // Never unloaded: GTK and WebKitGTK register types and start threads that
  // outlive any window, and cannot be taken out of a running process. A
  // later load of the plug-in finds the module already there.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* error = dlerror();
    reason = error != nullptr ? error : path + " cannot be loaded";
    return nullptr;
  }
  using EntryFn = const WindowsModuleEntry* (*)(uint32_t) noexcept;
  auto entryFn = reinterpret_cast<EntryFn>(dlsym(handle, QUILLBOX_WINDOWS_ENTRY_NAME));
  const WindowsModuleEntry* entry = entryFn != nullptr ? entryFn(kWindowsModuleVersion) : nullptr;
  if (entry == nullptr) {
    reason = path + " belongs to another build";
    return nullptr;
  }
  if (!entry->openDisplay()) {
    reason = "no display could be opened";
    return nullptr;
  }
  return entry;
}

// The module's table, loaded once per process image of this code; null
// when windows cannot be shown.
const WindowsModuleEntry* WindowsModule() {
  static const WindowsModuleEntry* const entry = [] {
    std::string reason;
    const WindowsModuleEntry* loaded = OpenWindowsModule(reason);
    if (loaded == nullptr) {
      std::cerr << "Quillbox: windows cannot be shown (" << OneLine(reason)
                << "); using the console instead" << std::endl;
    }
    return loaded;
  }();
  return entry;
}

// Message boxes that load the module on the first message, not when made:
// the plug-in makes its message boxes while it loads.
class ModuleMessageBoxes final : public MessageBoxes {
 public:
  void Show(WideView caption, WideView text, MessageIcon icon) override {
    if (!tried_) {
      tried_ = true;
      if (const WindowsModuleEntry* entry = WindowsModule()) {
        windowed_.reset(entry->makeMessageBoxes());
      }
    }
    if (windowed_) {
      windowed_->Show(caption, text, icon);
    } else {
      MakeConsoleMessageBoxes(std::cerr)->Show(caption, text, icon);
    }
  }

 private:
  bool tried_ = false;
  std::unique_ptr<MessageBoxes> windowed_;
};

}  // namespace

std::unique_ptr<MessageBoxes> MakeGtkMessageBoxes() {
  return std::make_unique<ModuleMessageBoxes>();
}

std::unique_ptr<BrowserWindow> MakeWindowedBrowserWindow(const std::string& caFile) {
  const WindowsModuleEntry* entry = WindowsModule();
  return std::unique_ptr<BrowserWindow>(entry != nullptr ? entry->makeBrowserWindow(caFile.c_str())
                                                         : nullptr);
}

}  // namespace quillbox::platform
