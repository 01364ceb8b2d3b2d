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

uint16_t LanguageIdForWindowsLanguage(uint16_t languageId) {
  // The primary language is the low ten bits, the sub-language the rest.
  switch (languageId & 0x3FF) {
    case 0x07:
      return 7;
    case 0x0C:
      return 12;
    case 0x0A:
      return 10;
    case 0x10:
      return 16;
    case 0x12:
      return 18;
    case 0x16:
      return languageId == 0x0416 ? 1046 : 1033;
    case 0x04:
      // Simplified: China (0x0804), Singapore (0x1004) and the neutral
      // Chinese (Simplified) id (0x0004); Traditional: Taiwan (0x0404),
      // Hong Kong SAR (0x0C04), Macao SAR (0x1404), and the neutral
      // Chinese (Traditional) id (0x7C04).
      switch (languageId) {
        case 0x0804:
        case 0x1004:
        case 0x0004:
          return 4;
        case 0x0404:
        case 0x0C04:
        case 0x1404:
        case 0x7C04:
          return 3076;
        default:
          return 1033;
      }
    default:
      return 1033;
  }
}

}  // namespace quillbox::platform
