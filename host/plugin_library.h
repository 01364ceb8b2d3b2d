// A destination plug-in loaded by path, the way a host loads it: dlopen, then
// dlsym of every one of the fourteen DPA_ exports. The host speaks to the
// plug-in only through these function pointers.
//
// One object per loaded library; it is used from one thread, and the
// plug-in's entry points are called one at a time, as the boundary requires.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "dpa/dpa_plugin.h"

namespace quillbox::host {

// The plug-in file is missing, cannot be loaded, or lacks an export.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PluginExports {
  DPA_Initialize_fn Initialize = nullptr;
  DPA_Uninitialize_fn Uninitialize = nullptr;
  DPA_GetDisplayName_fn GetDisplayName = nullptr;
  DPA_GetDescription_fn GetDescription = nullptr;
  DPA_GetUniqueID_fn GetUniqueID = nullptr;
  DPA_IsCapable_fn IsCapable = nullptr;
  DPA_GetSupportedDocTypes_fn GetSupportedDocTypes = nullptr;
  DPA_SetSettings_fn SetSettings = nullptr;
  DPA_GetSettings_fn GetSettings = nullptr;
  DPA_GetSettingsSummary_fn GetSettingsSummary = nullptr;
  DPA_ShowConfigUI_fn ShowConfigUI = nullptr;
  DPA_SendDocument_fn SendDocument = nullptr;
  DPA_GetFileList_fn GetFileList = nullptr;
  DPA_GetMetaDataDefinition_fn GetMetaDataDefinition = nullptr;
};

// An export's address as a generic function pointer.
using ExportAddress = void (*)();

// Resolves the fourteen exports through `lookup`, which gives an export's
// address by name, or null when the library lacks it. Throws LoadError
// naming every missing export of the plug-in `shownPath`.
PluginExports ResolveExports(const std::string& shownPath,
                             const std::function<ExportAddress(const char*)>& lookup);

class PluginLibrary {
 public:
  // Quillbox.dpm in the directory of the running executable.
  static std::filesystem::path DefaultPath();

  // Loads the library and resolves all fourteen exports; throws LoadError,
  // naming every export that is missing.
  explicit PluginLibrary(const std::filesystem::path& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const PluginExports& Api() const { return api_; }

 private:
  void* handle_ = nullptr;
  PluginExports api_;
};

// The text of a host string the plug-in returned, as UTF-8; the string is
// freed with SysFreeString. A null string is the empty text.
std::string TakeHostText(BSTR text);
// The text of a string the host only borrows (a progress callback argument).
std::string BorrowHostText(BSTR text);

}  // namespace quillbox::host
