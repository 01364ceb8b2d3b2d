#include "platform/locale.h"

#include <string_view>

namespace quillbox::platform {

uint16_t LanguageIdForLocale(const std::string& locale) {
  // A locale name is language[_territory][.codeset][@modifier]. A rule with
  // a territory matches that language and territory; one without matches
  // the language with any territory. Languages are compared whole: "kok_IN"
  // is Konkani, not Korean.
  struct LocaleRule {
    std::string_view locale;
    uint16_t languageId;
  };
  static constexpr LocaleRule kRules[] = {
      {"de", 7},       {"fr", 12},      {"es", 10},   {"it", 16},
      {"pt_BR", 1046}, {"zh_CN", 4},    {"zh_SG", 4}, {"zh_HK", 3076},
      {"zh_TW", 3076}, {"zh_MO", 3076}, {"ko", 18},
  };
  const std::string_view name = std::string_view(locale).substr(0, locale.find_first_of(".@"));
  const std::string_view language = name.substr(0, name.find('_'));
  for (const auto& rule : kRules) {
    const bool withTerritory = rule.locale.find('_') != std::string_view::npos;
    if ((withTerritory ? name : language) == rule.locale) {
      return rule.languageId;
    }
  }
  return 1033;
}

uint16_t PlatformLanguageId(const EnvironmentLookup& environment) {
  // The POSIX order for message catalogues; a variable set to the empty
  // text counts as unset.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environment(variable); value && !value->empty()) {
      return LanguageIdForLocale(*value);
    }
  }
  return 1033;
}

uint16_t PlatformLanguageId() {
  return PlatformLanguageId(ProcessEnvironment);
}

}  // namespace quillbox::platform
