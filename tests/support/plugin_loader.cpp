/*
 * Loads a plug-in, from a private copy if asked, and copies its entry points into the LoadedPlugin
 * itself so that tests call them as members. A failure is recorded in the current test and leaves
 * no library, so Loaded() comes before any call.
 */
#include "support/plugin_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace quillbox::test {

LoadedPlugin::LoadedPlugin(bool fresh, const std::string& path) {
  std::string load = path;
  if (fresh) {
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::temp_directory_path();
    // The process id separates test programs running at once; the counter separates copies within
    // one.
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
  // The OLE string library the plug-in needs is already loaded in this
  // process, so a copy elsewhere finds it.
  try {
    library_ = std::make_unique<host::PluginLibrary>(load);
  } catch (const host::LoadError& e) {
    ADD_FAILURE() << e.what();
    return;
  }
  static_cast<host::PluginExports&>(*this) = library_->Api();
}

LoadedPlugin::~LoadedPlugin() {
  // Unloads before the copy is deleted; the entry points must not be called after this.
  library_.reset();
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
  // Copying by stored length keeps any embedded NUL characters.
  WideString result(text, length);
  EXPECT_EQ(text[length], u'\0') << "host string is not terminated after its stored length";
  SysFreeString(text);
  return result;
}

}  // namespace quillbox::test
