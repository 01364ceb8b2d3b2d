// What the fourteen exported entry points do, as plain C++ on an explicit
// module state. The exports (exports.cpp) are thin wrappers that pass the
// process's state and keep every exception inside; tests call these directly.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "dpa/dpa_plugin.h"
#include "plugin/module.h"

namespace quillbox::entry {

inline constexpr char16_t kUniqueId[] = u"{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}";

int32_t Initialize(ModuleState& state, int32_t languageCode);
WideString DisplayName(const ModuleState& state);
WideString Description(const ModuleState& state);
int32_t IsCapable(uint32_t capability);
int32_t SupportedDocTypes();
void SetSettings(ModuleState& state, WideView text);
WideString Settings(const ModuleState& state);
WideString SettingsSummary(const ModuleState& state);
// Signs in; the console form of the sign-in window reads standard input
// and writes standard error.
int32_t ShowConfigUI(ModuleState& state);
// The same with the console form on `in` and `out`; configuration problems
// are reported on `out` too.
int32_t ShowConfigUI(ModuleState& state, std::istream& in, std::ostream& out);
int32_t SendDocument(ModuleState& state, WideView jobDescription, ProgressCallback progress);
WideString FileList(const ModuleState& state, WideView relativeFolder);
WideString MetaDataDefinition();

}  // namespace quillbox::entry
