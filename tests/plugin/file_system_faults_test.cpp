// How the plug-in's rooms cope when the file system fails them: each room
// gets a file system whose first call of each kind fails, through the
// module state as the plug-in's own code reaches it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "plugin/entry_points.h"
#include "plugin/job_intake.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class CountingMessageBoxes : public platform::MessageBoxes {
 public:
  explicit CountingMessageBoxes(int& shown) : shown_(shown) {}
  void Show(WideView, WideView, platform::MessageIcon) override { ++shown_; }

 private:
  int& shown_;
};

class FileSystemFaultsTest : public ::testing::Test {
 protected:
  FileSystemFaultsTest() {
    state_.languageId = 1033;
    state_.messageBoxes = std::make_unique<CountingMessageBoxes>(shown_);
    state_.files = &files_;
    state_.settings.Destination.SetProperty(u"RemoteFolder", FromUtf8(dir_.Path().string()));
    dir_.WriteFile("a.pdf", "a");
  }

  test::TempDir dir_;
  test::FaultyFileSystem files_;
  ModuleState state_;
  int shown_ = 0;
};

TEST_F(FileSystemFaultsTest, AFolderThatCannotBeReadListsEmpty) {
  EXPECT_EQ(entry::FileList(state_, u""), u"<FileList>\r\n</FileList>");
  EXPECT_EQ(files_.listCalls, 1);
  EXPECT_THAT(ToUtf8(entry::FileList(state_, u"")), HasSubstr("<File name=\"a.pdf\"/>"));
}

// A folder that cannot be made is no reason to refuse the job: its files
// are queued all the same, and the next folder is made.
TEST_F(FileSystemFaultsTest, AFolderThatCannotBeMadeIsLeftOutAndTheJobGoesOn) {
  const WideString job =
      u"<Job><Folder DestinationName=\"First\"><File LocalPathName=\"/s/a.pdf\" "
      u"DestinationFileName=\"a.pdf\"/></Folder><Folder DestinationName=\"Second\"/></Job>";
  EXPECT_EQ(RunJobIntake(state_, job, nullptr), IntakeResult::kRead);
  EXPECT_EQ(files_.makeCalls, 2);
  EXPECT_FALSE(fs::exists(dir_.Path() / "First"));
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "Second"));
  ASSERT_EQ(state_.app.Queue.size(), 1u);
  EXPECT_EQ(state_.app.Queue[0].localPath, u"/s/a.pdf");
  EXPECT_EQ(shown_, 0);
}

}  // namespace
}  // namespace quillbox
