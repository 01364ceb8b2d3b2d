// The string tables and the two text lookups: exact lookup by language id,
// and the framework lookup that follows the locale environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "plugin/localized_text.h"
#include "plugin/module.h"
#include "resources/string_tables.h"

namespace quillbox {
namespace {

constexpr uint16_t kEnglish = 1033;
constexpr uint16_t kAllLanguages[] = {1033, 7, 12, 10, 16, 1046, 4, 3076, 18};

// The nine language ids DPA_Initialize can select, with the label their
// untranslated placeholders carry.
struct Language {
  uint16_t id;
  const char16_t* label;
};
constexpr Language kTranslated[] = {
    {7, u"German"},
    {12, u"French"},
    {10, u"Spanish"},
    {16, u"Italian"},
    {1046, u"Brazilian"},
    {4, u"Chinese Simplified"},
    {3076, u"Chinese Traditional"},
    {18, u"Korean"},
};

// Sets or unsets environment variables for one test and restores them.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LocalizedText, ExactTextsKeepEveryCharacter) {
  struct Case {
    uint16_t language;
    uint32_t id;
    WideString expected;
  };
  const Case cases[] = {
      // Trailing space of the progress caption.
      {1046, kTextProcessingFile, u"Processando arquivo: "},
      // Two lines; the second one starts with a space.
      {7, kTextJobUnreadable,
       u"Fehler beim Hochladen von Dateien:\n Es wurde eine ungültige leere Datei bereitgestellt."},
      // The typographic apostrophe, not the ASCII one.
      {kEnglish, kTextTemporaryTokenFailed,
       u"Failed to get the temporary token so couldn\u2019t show the sign-in page"},
      // Three double spaces, exactly where they stand.
      {10, kTextDescription,
       u"\"Evernote\"  es un complemento del software de digitalización Quern que permite la  "
       u"carga directa de archivos de Quern  a una cuenta de Evernote."},
      // Simplified Chinese ends on an ASCII colon, Traditional on a full-width one.
      {4, kTextProcessingFile, u"正在处理文件:"},
      {3076, kTextProcessingFile, u"正在處理檔案\uFF1A"},
      {3076, kTextDescription,
       u"\u300CEvernote\u300D是一種 Quern 插件，此插件可讓使用者直接從 Quern 上載檔案至其 Evernote "
       u"帳號。"},
      {12, kTextProcessingFile, u"Traitement du fichier : "},
      {18, kTextCancel, u"취소"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadLocalizedText(c.language, c.id), c.expected)
        << "language " << c.language << ", text " << c.id;
  }
}

TEST(LocalizedText, MissingTableOrTextIsEmpty) {
  struct Case {
    uint16_t language;
    uint32_t id;
  };
  const Case cases[] = {
      {kEnglish, 111},  // same resource block as the texts, but no text
      {kEnglish, 100},
      {kEnglish, 0},
      {1031, kTextDisplayName},  // German (Germany) is not the neutral German 7
      {2057, kTextDisplayName},  // English (United Kingdom)
      {0x0804, kTextDisplayName},
      {0xFFFF, kTextCancel},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadLocalizedText(c.language, c.id), u"")
        << "language " << c.language << ", text " << c.id;
  }
}

TEST(LocalizedText, EverySelectableLanguageHasAllTenTexts) {
  std::set<uint16_t> selectable;
  for (int32_t code = 0; code <= 8; ++code) {
    selectable.insert(LanguageIdForCode(code));
  }
  ASSERT_EQ(selectable.size(), 9u);
  for (const uint16_t language : selectable) {
    for (uint32_t id = kTextDisplayName; id <= kTextCancel; ++id) {
      EXPECT_FALSE(LoadLocalizedText(language, id).empty())
          << "language " << language << ", text " << id;
    }
    EXPECT_EQ(LoadLocalizedText(language, kTextDisplayName), u"Evernote") << language;
    const WideString description = LoadLocalizedText(language, kTextDescription);
    const WideView quoted = language == 3076 ? u"\u300CEvernote\u300D" : u"\"Evernote\"";
    EXPECT_TRUE(description.starts_with(quoted)) << "language " << language;
  }
}

TEST(LocalizedText, TablesHoldEachIdOnceAndNoOtherLanguage) {
  std::set<uint16_t> languages;
  for (const auto& table : resources::StringTables()) {
    EXPECT_TRUE(languages.insert(table.languageId).second) << table.languageId;
    std::set<uint32_t> ids;
    for (const auto& entry : table.entries) {
      EXPECT_TRUE(ids.insert(entry.id).second) << table.languageId << "/" << entry.id;
    }
    EXPECT_EQ(ids, (std::set<uint32_t>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110}))
        << table.languageId;
  }
  EXPECT_EQ(languages, (std::set<uint16_t>{1033, 7, 12, 10, 16, 1046, 4, 3076, 18}));
}

TEST(LocalizedText, PlaceholdersRepeatTheEnglishTextAfterTheirLabel) {
  for (const auto& language : kTranslated) {
    for (const uint32_t id : {kTextAccessTokenFailed, kTextAllUploaded, kTextNoFilesSelected}) {
      EXPECT_EQ(LoadLocalizedText(language.id, id),
                u"<todo>" + WideString(language.label) + u": " + LoadLocalizedText(kEnglish, id))
          << "language " << language.id << ", text " << id;
    }
    // The translated texts are translations, not copies of the English ones.
    for (const uint32_t id : {kTextDescription, kTextJobUnreadable, kTextUploadFailed}) {
      EXPECT_NE(LoadLocalizedText(language.id, id), LoadLocalizedText(kEnglish, id))
          << "language " << language.id << ", text " << id;
    }
  }
  EXPECT_EQ(LoadLocalizedText(7, kTextAllUploaded),
            u"<todo>German: All the files updated successfully");
}

TEST(LocalizedText, LineFeedsAndTrailingSpacesAreKept) {
  // Every job-intake message is two lines; the captions keep the space that
  // separates them from the file name, except the Chinese ones, which have none.
  for (const uint16_t language : kAllLanguages) {
    const WideString message = LoadLocalizedText(language, kTextJobUnreadable);
    const auto lineFeeds = std::count(message.begin(), message.end(), u'\n');
    EXPECT_EQ(lineFeeds, language == kEnglish ? 0 : 1) << "language " << language;
    EXPECT_EQ(message.find(u'\r'), WideString::npos) << "language " << language;

    const WideString caption = LoadLocalizedText(language, kTextProcessingFile);
    const bool chinese = language == 4 || language == 3076;
    EXPECT_EQ(caption.back() == u' ', !chinese) << "language " << language;
  }
  EXPECT_EQ(LoadLocalizedText(kEnglish, kTextAccessTokenFailed).find(u'\''), WideString::npos);
  EXPECT_NE(LoadLocalizedText(kEnglish, kTextAccessTokenFailed).find(u'\u2019'), WideString::npos);
}

TEST(LocalizedText, FrameworkLookupFollowsTheLocaleEnvironment) {
  struct Case {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcMessages;
    std::optional<std::string> lang;
    uint16_t expectedLanguage;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", 7},  // LC_ALL wins
      {std::nullopt, "fr_FR.UTF-8", "it_IT.UTF-8", 12},  // then LC_MESSAGES
      {"", "", "pt_BR.UTF-8", 1046},                     // empty counts as unset
      {std::nullopt, std::nullopt, "zh_TW.UTF-8", 3076},
      {std::nullopt, std::nullopt, "ko_KR.UTF-8", 18},
      {std::nullopt, std::nullopt, "pt_PT.UTF-8", kEnglish},
      {"C", "de_DE.UTF-8", "de_DE.UTF-8", kEnglish},
      {std::nullopt, std::nullopt, std::nullopt, kEnglish},
  };
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.Set("LC_ALL", c.lcAll);
    environment.Set("LC_MESSAGES", c.lcMessages);
    environment.Set("LANG", c.lang);
    EXPECT_EQ(LoadFrameworkText(kTextUploadFailed),
              LoadLocalizedText(c.expectedLanguage, kTextUploadFailed))
        << "LC_ALL=" << c.lcAll.value_or("(unset)")
        << " LC_MESSAGES=" << c.lcMessages.value_or("(unset)")
        << " LANG=" << c.lang.value_or("(unset)");
    EXPECT_EQ(LoadFrameworkText(kTextDisplayName), u"Evernote");
    EXPECT_EQ(LoadFrameworkText(111), u"");
  }
}

TEST(LocalizedText, NeutralLanguageIsThePlatformLanguage) {
  // Before DPA_Initialize the module's language id is 0; its texts are the
  // platform's, not missing.
  ScopedEnvironment environment;
  environment.Set("LC_ALL", "es_ES.UTF-8");
  EXPECT_EQ(LoadLocalizedText(0, kTextCancel), u"Cancelar");
  EXPECT_EQ(LoadLocalizedText(0, kTextDisplayName), u"Evernote");
  EXPECT_EQ(LoadLocalizedText(0, 111), u"");
}

}  // namespace
}  // namespace quillbox
