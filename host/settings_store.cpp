#include "host/settings_store.h"

namespace quillbox::host {

namespace {

bool IsStoreNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '{' ||
         c == '}' || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string StoreFileName(std::string_view uniqueId) {
  std::string name;
  for (const char c : uniqueId) {
    name.push_back(IsStoreNameChar(c) ? c : '_');
  }
  // Bound the length well below NAME_MAX, leaving room for the extension
  // and the temporary file's suffix.
  if (name.size() > 200) {
    name.resize(200);
  }
  if (name.empty() || name == "." || name == "..") {
    name = "unnamed-plugin";
  }
  return name + ".xml";
}

SettingsStore::SettingsStore(const std::filesystem::path& configHome, std::string_view uniqueId)
    : directory_(configHome / "dpa-host"), path_(directory_ / StoreFileName(uniqueId)) {}

}  // namespace quillbox::host
