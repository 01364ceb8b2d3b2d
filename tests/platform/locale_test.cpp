// The platform's user-interface language: locale names to the nine language
// ids, and the order in which the locale variables are read.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/locale.h"

namespace quillbox::platform {
namespace {

TEST(Locale, NamesMapToTheNineLanguages) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"de_DE.UTF-8", 7},
      {"de_AT", 7},
      {"de_CH.ISO-8859-1@euro", 7},
      {"de", 7},
      {"fr_FR.UTF-8", 12},
      {"fr_CA", 12},
      {"es_ES.UTF-8", 10},
      {"es_MX", 10},
      {"it_IT@euro", 16},
      {"pt_BR.UTF-8", 1046},
      {"pt_BR", 1046},
      {"pt_PT.UTF-8", 1033},  // only Brazilian Portuguese has a table
      {"pt", 1033},
      {"zh_CN.UTF-8", 4},
      {"zh_SG.GBK", 4},
      {"zh_HK.UTF-8", 3076},
      {"zh_TW.Big5", 3076},
      {"zh_MO", 3076},
      {"zh", 1033},
      {"ko_KR.UTF-8", 18},
      {"ko", 18},
      {"kok_IN", 1033},  // Konkani, not Korean
      {"dsb_DE", 1033},  // Lower Sorbian, not German
      {"en_US.UTF-8", 1033},
      {"en_GB", 1033},
      {"ja_JP.UTF-8", 1033},
      {"C", 1033},
      {"C.UTF-8", 1033},
      {"POSIX", 1033},
      {"", 1033},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(LanguageIdForLocale(locale), expected) << locale;
  }
}

TEST(Locale, VariablesAreReadInPosixOrder) {
  struct Case {
    std::map<std::string, std::string> environment;
    uint16_t expected;
  };
  const Case cases[] = {
      {{{"LC_ALL", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "it_IT"}}, 7},
      {{{"LC_MESSAGES", "fr_FR"}, {"LANG", "it_IT"}}, 12},
      {{{"LANG", "it_IT"}}, 16},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "ko_KR"}}, 18},  // empty is unset
      {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, 1033},                    // C is English
      {{{"LC_CTYPE", "de_DE"}, {"LANGUAGE", "de"}}, 1033},             // neither counts
      {{}, 1033},
  };
  for (const auto& c : cases) {
    const auto language = PlatformLanguageId([&](const char* name) -> std::optional<std::string> {
      if (auto it = c.environment.find(name); it != c.environment.end()) {
        return it->second;
      }
      return std::nullopt;
    });
    std::string label;
    for (const auto& [name, value] : c.environment) {
      label += name + "=" + value + " ";
    }
    EXPECT_EQ(language, c.expected) << label;
  }
}

}  // namespace
}  // namespace quillbox::platform
