// Texts that are not well-formed XML, through every reader the plug-in has:
// a settings text changes nothing, a job description is refused with the
// job-intake message before anything is queued, made or reported, whether
// it reaches the intake directly or through DPA_SendDocument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/job_intake.h"
#include "plugin/localized_text.h"
#include "settings/dpa_settings.h"
#include "support/malformed_xml.h"
#include "support/plugin_loader.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using fixtures::kMalformedXml;
using fixtures::Place;
using fixtures::StandardErrorOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char16_t kSettingsOpen[] = u"<Settings><DestinationSettings><UserName>Ann";
constexpr char16_t kSettingsClose[] = u"</UserName></DestinationSettings></Settings>";

// A job whose one file is queued, and whose one folder is made, when the
// text around the fault is read.
constexpr char16_t kJobOpen[] =
    u"<Job><Folder DestinationName=\"made\">"
    u"<File LocalPathName=\"/tmp/a.pdf\" DestinationFileName=\"a.pdf\"/><Page>";
constexpr char16_t kJobClose[] = u"</Page></Folder></Job>";

const fixtures::MalformedXml kSound = {"no fault"};

int gProgressCalls = 0;

int32_t CountProgress(int32_t /*percent*/, BSTR /*caption*/, BSTR /*fileName*/) {
  ++gProgressCalls;
  return 1;
}

TEST(MalformedXml, SettingsTextChangesNothing) {
  DPAUtils::DPAPlugInSettings settings;
  ASSERT_TRUE(DPAUtils::ReadSettingsText(settings, Place(kSound, kSettingsOpen, kSettingsClose)));
  EXPECT_EQ(settings.Destination.GetPropertyValue(u"UserName"), u"Ann");

  for (const auto& c : kMalformedXml) {
    SCOPED_TRACE(c.what);
    DPAUtils::DPAPlugInSettings seeded;
    seeded.Destination.SetProperty(u"UserName", u"Old");
    seeded.Common.SetProperty(u"Keep", u"c");
    const WideString before = seeded.ToXml();
    EXPECT_FALSE(DPAUtils::ReadSettingsText(seeded, Place(c, kSettingsOpen, kSettingsClose)));
    EXPECT_EQ(ToUtf8(seeded.ToXml()), ToUtf8(before));
  }
}

class RecordingMessageBoxes : public platform::MessageBoxes {
 public:
  explicit RecordingMessageBoxes(std::vector<WideString>& shown) : shown_(shown) {}
  void Show(WideView caption, WideView text, platform::MessageIcon icon) override {
    shown_.push_back(WideString(caption) + u": " + WideString(text) +
                     (icon == platform::MessageIcon::kInformation ? u" (i)" : u" (?)"));
  }

 private:
  std::vector<WideString>& shown_;
};

TEST(MalformedXml, JobIsRefusedBeforeAnythingHappens) {
  const test::TempDir base;
  ModuleState state;
  state.languageId = 1033;
  std::vector<WideString> shown;
  state.messageBoxes = std::make_unique<RecordingMessageBoxes>(shown);
  state.settings.Destination.SetProperty(u"RemoteFolder", FromUtf8(base.Path().string()));
  const WideString refusal = u"Evernote: " + LoadLocalizedText(1033, kTextJobUnreadable) + u" (i)";

  gProgressCalls = 0;
  ASSERT_EQ(RunJobIntake(state, Place(kSound, kJobOpen, kJobClose), CountProgress),
            IntakeResult::kRead);
  EXPECT_EQ(gProgressCalls, 1);
  EXPECT_TRUE(fs::is_directory(base.Path() / "made"));
  EXPECT_THAT(shown, IsEmpty());

  for (const auto& c : kMalformedXml) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base.Path() / "made");
    state.app.Queue = {{u"earlier.pdf", u"/scans/earlier.pdf"}};
    state.app.WorkingEntry = state.app.Queue.back();
    shown.clear();
    gProgressCalls = 0;

    EXPECT_EQ(RunJobIntake(state, Place(c, kJobOpen, kJobClose), CountProgress),
              IntakeResult::kUnreadable);
    ASSERT_EQ(state.app.Queue.size(), 1u);
    EXPECT_EQ(state.app.Queue[0].destinationFileName, u"earlier.pdf");
    EXPECT_EQ(state.app.WorkingEntry.destinationFileName, u"earlier.pdf");
    EXPECT_EQ(gProgressCalls, 0);
    EXPECT_FALSE(fs::exists(base.Path() / "made"));
    EXPECT_THAT(shown, ElementsAre(refusal));
  }
}

TEST(MalformedXml, SendDocumentRefusesTheJob) {
  test::LoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  const test::TempDir base;
  plugin.Initialize(0, 0);
  plugin.SetSettings(FromUtf8("<Settings><DestinationSettings><RemoteFolder>" +
                              base.Path().string() +
                              "</RemoteFolder></DestinationSettings></Settings>")
                         .c_str());
  const std::string refusal =
      "Evernote: " + ToUtf8(LoadLocalizedText(1033, kTextJobUnreadable)) + "\n";

  // The upload run is not built yet, so a sound job ends in failure too; it
  // is its folder and the callback that show it was read.
  gProgressCalls = 0;
  const WideString sound = Place(kSound, kJobOpen, kJobClose);
  const std::string soundErrors =
      StandardErrorOf([&] { plugin.SendDocument(sound.c_str(), CountProgress, 0); });
  EXPECT_EQ(gProgressCalls, 1);
  EXPECT_TRUE(fs::is_directory(base.Path() / "made"));
  EXPECT_EQ(soundErrors.find(refusal), std::string::npos) << soundErrors;

  for (const auto& c : kMalformedXml) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base.Path() / "made");
    gProgressCalls = 0;
    const WideString job = Place(c, kJobOpen, kJobClose);
    int32_t result = 0;
    const std::string errors =
        StandardErrorOf([&] { result = plugin.SendDocument(job.c_str(), CountProgress, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(gProgressCalls, 0);
    EXPECT_FALSE(fs::exists(base.Path() / "made"));
    EXPECT_EQ(errors, refusal);
  }
}

}  // namespace
}  // namespace quillbox
