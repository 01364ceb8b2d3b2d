#include "plugin/localized_text.h"

#include "platform/locale.h"
#include "resources/string_tables.h"

namespace quillbox {

namespace {

// The neutral language id, which the module holds until DPA_Initialize.
constexpr uint16_t kNeutralLanguage = 0;

WideString FindText(uint16_t languageId, uint32_t id) {
  for (const auto& table : resources::StringTables()) {
    if (table.languageId != languageId) {
      continue;
    }
    for (const auto& entry : table.entries) {
      if (entry.id == id) {
        return WideString(entry.text);
      }
    }
    return {};
  }
  return {};
}

}  // namespace

WideString LoadLocalizedText(uint16_t languageId, uint32_t id) {
  // The neutral id names no table of its own; like the platform's resource
  // loader, it stands for the user-interface language. Every other id is
  // looked up exactly.
  if (languageId == kNeutralLanguage) {
    return LoadFrameworkText(id);
  }
  return FindText(languageId, id);
}

WideString LoadFrameworkText(uint32_t id) {
  // The locale environment always names one of the tables' languages (any
  // other locale counts as English), so this lookup never misses a table.
  return FindText(platform::PlatformLanguageId(), id);
}

}  // namespace quillbox
