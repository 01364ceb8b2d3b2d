#include "support/plugin_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace quillbox::test {

namespace {

template <typename Fn>
void Resolve(void* handle, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (out == nullptr) {
    ADD_FAILURE() << "plug-in has no export " << name;
  }
}

}  // namespace

LoadedPlugin::LoadedPlugin(bool fresh, const std::string& path) {
  std::string load = path;
  if (fresh) {
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::temp_directory_path();
    copy_ = (dir / ("quillbox-plugin-" + std::to_string(getpid()) + "-" +
                    std::to_string(counter++) + ".dpm"))
                .string();
    std::error_code error;
    std::filesystem::copy_file(path, copy_, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) {
      ADD_FAILURE() << "cannot copy " << path << ": " << error.message();
      return;
    }
    load = copy_;
  }
  // RTLD_LOCAL, as a host keeps plug-ins apart. The OLE string library the
  // plug-in needs is already loaded in this process, so a copy elsewhere
  // finds it.
  handle_ = dlopen(load.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "cannot load " << load << ": " << dlerror();
    return;
  }
  Resolve(handle_, "DPA_Initialize", Initialize);
  Resolve(handle_, "DPA_Uninitialize", Uninitialize);
  Resolve(handle_, "DPA_GetDisplayName", GetDisplayName);
  Resolve(handle_, "DPA_GetDescription", GetDescription);
  Resolve(handle_, "DPA_GetUniqueID", GetUniqueID);
  Resolve(handle_, "DPA_IsCapable", IsCapable);
  Resolve(handle_, "DPA_GetSupportedDocTypes", GetSupportedDocTypes);
  Resolve(handle_, "DPA_SetSettings", SetSettings);
  Resolve(handle_, "DPA_GetSettings", GetSettings);
  Resolve(handle_, "DPA_GetSettingsSummary", GetSettingsSummary);
  Resolve(handle_, "DPA_ShowConfigUI", ShowConfigUI);
  Resolve(handle_, "DPA_SendDocument", SendDocument);
  Resolve(handle_, "DPA_GetFileList", GetFileList);
  Resolve(handle_, "DPA_GetMetaDataDefinition", GetMetaDataDefinition);
}

LoadedPlugin::~LoadedPlugin() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
  if (!copy_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(copy_, ignored);
  }
}

WideString TakeHostString(BSTR text) {
  if (text == nullptr) {
    ADD_FAILURE() << "plug-in returned a null host string";
    return {};
  }
  const uint32_t length = SysStringLen(text);
  WideString result(text, length);
  EXPECT_EQ(text[length], u'\0') << "host string is not terminated after its stored length";
  SysFreeString(text);
  return result;
}

}  // namespace quillbox::test
