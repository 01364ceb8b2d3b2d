/*
 * The part of plug-in loading that does not depend on the system: a lookup by name fills a typed
 * function table, and the plug-in's strings become UTF-8. Each system's loader supplies the
 * lookup.
 */
#include "host/plugin_library.h"

#include <array>
#include <vector>

#include "platform/text.h"

namespace quillbox::host {

namespace {

// The order matters: ResolveExports pairs each index with a member by hand.
constexpr std::array<const char*, 14> kExportNames = {DPA_EXPORT_NAMES};

// Records a missing name instead of throwing, so one error can list them all. Fn is deduced from
// the member, which gives the cast its type.
template <typename Fn>
void Resolve(const std::function<ExportAddress(const char*)>& lookup, const char* name, Fn& out,
             std::vector<std::string>& missing) {
  const ExportAddress address = lookup(name);
  if (address == nullptr) {
    missing.emplace_back(name);
    return;
  }
  // The export's own type is the one the boundary header names.
  out = reinterpret_cast<Fn>(address);
}

}  // namespace

PluginExports ResolveExports(const std::string& shownPath,
                             const std::function<ExportAddress(const char*)>& lookup) {
  PluginExports api;
  std::vector<std::string> missing;
  // Guards the count only; a changed order would still compile wherever the types agree.
  static_assert(kExportNames.size() == 14);
  Resolve(lookup, kExportNames[0], api.Initialize, missing);
  Resolve(lookup, kExportNames[1], api.Uninitialize, missing);
  Resolve(lookup, kExportNames[2], api.GetDisplayName, missing);
  Resolve(lookup, kExportNames[3], api.GetDescription, missing);
  Resolve(lookup, kExportNames[4], api.GetUniqueID, missing);
  Resolve(lookup, kExportNames[5], api.IsCapable, missing);
  Resolve(lookup, kExportNames[6], api.GetSupportedDocTypes, missing);
  Resolve(lookup, kExportNames[7], api.SetSettings, missing);
  Resolve(lookup, kExportNames[8], api.GetSettings, missing);
  Resolve(lookup, kExportNames[9], api.GetSettingsSummary, missing);
  Resolve(lookup, kExportNames[10], api.ShowConfigUI, missing);
  Resolve(lookup, kExportNames[11], api.SendDocument, missing);
  Resolve(lookup, kExportNames[12], api.GetFileList, missing);
  Resolve(lookup, kExportNames[13], api.GetMetaDataDefinition, missing);
  if (!missing.empty()) {
    std::string names;
    for (const auto& name : missing) {
      names += (names.empty() ? "" : ", ") + name;
    }
    throw LoadError("the plug-in " + shownPath + " lacks the export" +
                    (missing.size() > 1 ? "s " : " ") + names);
  }
  return api;
}

std::string BorrowHostText(BSTR text) {
  if (text == nullptr) {
    return {};
  }
  // SysStringLen gives the stored length, so text after an embedded NUL is kept.
  return ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

std::string TakeHostText(BSTR text) {
  // The destructor runs after the result is built, and also when the conversion throws.
  // SysFreeString accepts null.
  struct Freer {
    BSTR text;
    ~Freer() { SysFreeString(text); }
  } freer{text};
  return BorrowHostText(text);
}

}  // namespace quillbox::host
