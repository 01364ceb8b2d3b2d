// Loads a built plug-in the way a host does (dlopen, dlsym of the fourteen
// exports) and turns its host strings into wide text, freeing them.
#pragma once

#include <string>

#include "dpa/dpa_plugin.h"
#include "platform/text.h"

namespace quillbox::test {

class LoadedPlugin {
 public:
  // Loads QUILLBOX_PLUGIN_PATH unless another path is given; fails the
  // current test (ADD_FAILURE) when it cannot. With `fresh`, a private copy
  // of the file is loaded, so the test gets module state of its own (a
  // second dlopen of the same file would share the first one's state).
  explicit LoadedPlugin(bool fresh = true, const std::string& path = QUILLBOX_PLUGIN_PATH);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool Loaded() const { return handle_ != nullptr; }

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

 private:
  void* handle_ = nullptr;
  std::string copy_;
};

// The text of a host string, which is then freed; checks the stored length
// against the terminator.
WideString TakeHostString(BSTR text);

}  // namespace quillbox::test
