// Loads a built plug-in with the host's own loader (host/plugin_library.h:
// dlopen, dlsym of the fourteen exports) and turns its host strings into
// wide text, freeing them.
#pragma once

#include <memory>
#include <string>

#include "dpa/dpa_plugin.h"
#include "host/plugin_library.h"
#include "platform/text.h"

namespace quillbox::test {

// The fourteen entry points are the members of host::PluginExports
// (Initialize, GetSettings, ...); all of them are null when loading failed.
class LoadedPlugin : public host::PluginExports {
 public:
  // Loads QUILLBOX_PLUGIN_PATH unless another path is given; fails the
  // current test (ADD_FAILURE) when it cannot. With `fresh`, a private copy
  // of the file is loaded, so the test gets module state of its own (a
  // second dlopen of the same file would share the first one's state).
  explicit LoadedPlugin(bool fresh = true, const std::string& path = QUILLBOX_PLUGIN_PATH);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool Loaded() const { return library_ != nullptr; }

 private:
  std::string copy_;
  std::unique_ptr<host::PluginLibrary> library_;
};

// The text of a host string, which is then freed; checks the stored length
// against the terminator.
WideString TakeHostString(BSTR text);

}  // namespace quillbox::test
