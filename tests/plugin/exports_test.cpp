// The built Quillbox.dpm seen from a host: loaded with dlopen, called only
// through its fourteen exports, with host strings freed by the host. Each
// test loads a private copy, so it starts from freshly loaded module state.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "c_host.h"
#include "plugin/localized_text.h"
#include "support/plugin_loader.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

using testing::LoadedPlugin;
using testing::TakeHostString;

constexpr char16_t kSettingsAfterInitialize[] =
    u"<Settings>\r\n<DestinationSettings>\r\n<UserName></UserName>\r\n</DestinationSettings>\r\n"
    u"<CommonSettings>\r\n</CommonSettings>\r\n</Settings>";

constexpr char16_t kSettingsWithAnn[] =
    u"<Settings><DestinationSettings><UserName>Ann</UserName></DestinationSettings>"
    u"<CommonSettings/></Settings>";

// The module reads its configuration while it loads. The tests point the
// service at a closed loopback port and leave the consumer secret unset, so
// nothing an entry point does can leave this machine.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("QUILLBOX_SERVICE_URL", "http://127.0.0.1:9");
    Save("QUILLBOX_CONSUMER_SECRET", std::nullopt);
    Save("QUILLBOX_UI", "console");
    plugin_.emplace();
    ASSERT_TRUE(plugin_->Loaded());
  }
  void TearDown() override {
    plugin_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  LoadedPlugin& Plugin() { return *plugin_; }

  WideString Settings() { return TakeHostString(Plugin().GetSettings()); }
  WideString Summary() { return TakeHostString(Plugin().GetSettingsSummary()); }

 private:
  void Save(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
  std::optional<LoadedPlugin> plugin_;
};

TEST(ExportTable, OnlyTheFourteenEntryPointsAreExported) {
  std::set<std::string> exported;
  for (const auto& [name, type] :
       testing::DefinedDynamicSymbols(QUILLBOX_NM, QUILLBOX_PLUGIN_PATH)) {
    exported.insert(name);
    EXPECT_EQ(type, "T") << name << " is exported, but not as code";
  }
  const std::set<std::string> expected = {DPA_EXPORT_NAMES};
  EXPECT_EQ(expected.size(), 14u);
  EXPECT_EQ(exported, expected);
}

TEST(ExportTable, PlainCHostLoadsAndCallsThePlugin) {
  const testing::TempDir dir;
  const auto copy = dir.Path() / "Quillbox.dpm";
  std::filesystem::copy_file(QUILLBOX_PLUGIN_PATH, copy);
  EXPECT_EQ(RunCHost(copy.c_str()), 0);
}

TEST_F(Exports, LanguageCodeChoosesTheTextsLanguage) {
  struct Case {
    int32_t code;
    uint16_t language;
  };
  const Case cases[] = {
      {0, 1033}, {1, 7},  {2, 12},   {3, 10},    {4, 16},           {5, 1046},         {6, 4},
      {7, 3076}, {8, 18}, {9, 1033}, {-1, 1033}, {INT32_MIN, 1033}, {INT32_MAX, 1033},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Plugin().Initialize(c.code, 0), 0) << c.code;
    EXPECT_EQ(TakeHostString(Plugin().GetDisplayName()), u"Evernote") << c.code;
    EXPECT_EQ(TakeHostString(Plugin().GetDescription()),
              LoadLocalizedText(c.language, kTextDescription))
        << "code " << c.code;
  }
}

TEST_F(Exports, TextsBeforeInitializeAreInThePlatformLanguage) {
  // The tests run with LC_ALL=C, which is English.
  EXPECT_EQ(TakeHostString(Plugin().GetDisplayName()), u"Evernote");
  EXPECT_EQ(TakeHostString(Plugin().GetDescription()), LoadLocalizedText(1033, kTextDescription));
}

TEST_F(Exports, IdentityAnswers) {
  const std::pair<uint32_t, int32_t> capabilities[] = {{0, 0}, {1, 1}, {2, 1},         {3, 1},
                                                       {4, 1}, {5, 0}, {UINT32_MAX, 0}};
  for (const auto& [code, expected] : capabilities) {
    EXPECT_EQ(Plugin().IsCapable(code), expected) << code;
  }
  EXPECT_EQ(Plugin().GetSupportedDocTypes(), -1);

  // Two calls give two strings of their own, each freed by the host.
  BSTR first = Plugin().GetUniqueID();
  BSTR second = Plugin().GetUniqueID();
  EXPECT_NE(first, second);
  const WideString firstText = TakeHostString(first);
  EXPECT_EQ(firstText.size(), 38u);
  EXPECT_EQ(firstText, u"{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}");
  EXPECT_EQ(TakeHostString(second), firstText);
}

TEST_F(Exports, SettingsAfterInitializeHoldAnEmptyUserName) {
  EXPECT_EQ(Plugin().Initialize(0, 0), 0);
  EXPECT_EQ(Settings(), kSettingsAfterInitialize);
  EXPECT_EQ(Summary(), u"");
}

TEST_F(Exports, SummaryIsTheUserNameOfTheHostsSettings) {
  EXPECT_EQ(Summary(), u"");  // no settings at all yet
  Plugin().Initialize(0, 0);
  Plugin().SetSettings(kSettingsWithAnn);
  EXPECT_EQ(Summary(), u"Ann");
  EXPECT_NE(Settings().find(u"<UserName>Ann</UserName>"), WideString::npos);

  // DPA_Initialize empties the user name again.
  Plugin().Initialize(1, 0);
  EXPECT_EQ(Summary(), u"");
  EXPECT_EQ(Settings(), kSettingsAfterInitialize);
}

TEST_F(Exports, EmptyOrMissingSettingsTextChangesNothing) {
  Plugin().Initialize(0, 0);
  Plugin().SetSettings(kSettingsWithAnn);
  const WideString before = Settings();
  Plugin().SetSettings(nullptr);
  EXPECT_EQ(Settings(), before);
  Plugin().SetSettings(u"");
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(Summary(), u"Ann");
  Plugin().Uninitialize();
  EXPECT_EQ(Settings(), before);
}

TEST_F(Exports, EachLoadStartsWithItsOwnState) {
  Plugin().Initialize(0, 0);
  Plugin().SetSettings(kSettingsWithAnn);
  LoadedPlugin other;
  ASSERT_TRUE(other.Loaded());
  EXPECT_EQ(TakeHostString(other.GetSettingsSummary()), u"");
  EXPECT_EQ(Summary(), u"Ann");
}

TEST_F(Exports, OutcomesWithoutSignInOrFiles) {
  Plugin().Initialize(0, 0);
  // No consumer secret: the sign-in cannot start, which is failure.
  EXPECT_EQ(Plugin().ShowConfigUI(nullptr), 1);
  // A job that names no files leaves nothing to upload.
  EXPECT_EQ(Plugin().SendDocument(u"<Job><Document></Document></Job>", nullptr, 0), 1);
  EXPECT_EQ(Plugin().SendDocument(nullptr, nullptr, 0), 1);
}

TEST_F(Exports, QueriesAnswerWithHostStrings) {
  Plugin().Initialize(0, 0);
  BSTR definition = Plugin().GetMetaDataDefinition();
  EXPECT_NE(definition, nullptr);
  EXPECT_FALSE(TakeHostString(definition).empty());
  for (const char16_t* folder : {static_cast<const char16_t*>(nullptr), u"", u"Scans/"}) {
    BSTR list = Plugin().GetFileList(folder);
    EXPECT_NE(list, nullptr);
    TakeHostString(list);
  }
}

int32_t StopAtOnce(int32_t /*percent*/, BSTR /*caption*/, BSTR /*fileName*/) {
  return 0;
}

TEST_F(Exports, BadArgumentsNeverBringThePluginDown) {
  const WideString longText(100000, u'\xD800');  // unpaired surrogates only
  const char16_t* const texts[] = {
      nullptr,
      u"",
      u"<",
      u"<Settings>",
      u"<Settings><DestinationSettings><UserName>",
      u"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>",
      u"\xFFFF\xFFFE\xDC00",
      u"../../..",
      u"/",
      longText.c_str(),
  };
  for (const int32_t code : {INT32_MIN, -1, 0, 8, INT32_MAX}) {
    EXPECT_EQ(Plugin().Initialize(code, code), 0);
  }
  Plugin().Uninitialize();
  Plugin().Uninitialize();
  for (const char16_t* text : texts) {
    Plugin().SetSettings(text);
    TakeHostString(Plugin().GetSettings());
    TakeHostString(Plugin().GetSettingsSummary());
    TakeHostString(Plugin().GetFileList(text));
    EXPECT_EQ(Plugin().SendDocument(text, nullptr, INT32_MIN), 1);
    EXPECT_EQ(Plugin().SendDocument(text, StopAtOnce, -1), 1);
  }
  int garbage = 0;
  EXPECT_EQ(Plugin().ShowConfigUI(&garbage), 1);
  EXPECT_EQ(Plugin().ShowConfigUI(reinterpret_cast<void*>(static_cast<uintptr_t>(1))), 1);

  // Still answering as before.
  Plugin().Initialize(5, 0);
  EXPECT_EQ(TakeHostString(Plugin().GetDisplayName()), u"Evernote");
  EXPECT_EQ(TakeHostString(Plugin().GetUniqueID()), u"{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}");
  EXPECT_EQ(Plugin().IsCapable(2), 1);
  EXPECT_EQ(Summary(), u"");
}

}  // namespace
}  // namespace quillbox
