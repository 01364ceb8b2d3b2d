#include "platform/locale.h"

#include <cstdlib>

namespace quillbox::platform {

uint16_t LanguageIdForLocale(const std::string& locale) {
  // Only the language and territory count: "pt_BR.UTF-8@euro" is "pt_BR".
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  if (starts("de")) return 7;
  if (starts("fr")) return 12;
  if (starts("es")) return 10;
  if (starts("it")) return 16;
  if (name == "pt_BR") return 1046;
  if (name == "zh_CN" || name == "zh_SG") return 4;
  if (name == "zh_HK" || name == "zh_TW" || name == "zh_MO") return 3076;
  if (starts("ko")) return 18;
  return 1033;
}

uint16_t PlatformLanguageId(const EnvironmentLookup& environment) {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environment(variable); value && !value->empty()) {
      return LanguageIdForLocale(*value);
    }
  }
  return 1033;
}

uint16_t PlatformLanguageId() {
  return PlatformLanguageId([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  });
}

}  // namespace quillbox::platform
