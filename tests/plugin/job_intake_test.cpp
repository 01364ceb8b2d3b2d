#include "plugin/job_intake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const WideString kEnglishCaption = u"Processing file: ";

struct ShownMessage {
  WideString caption;
  WideString text;
  platform::MessageIcon icon;
};

class RecordingMessageBoxes : public platform::MessageBoxes {
 public:
  explicit RecordingMessageBoxes(std::vector<ShownMessage>& shown) : shown_(shown) {}
  void Show(WideView caption, WideView text, platform::MessageIcon icon) override {
    shown_.push_back({WideString(caption), WideString(text), icon});
  }

 private:
  std::vector<ShownMessage>& shown_;
};

struct ProgressCall {
  int32_t percent;
  WideString caption;
  WideString fileName;
};

// The host's callback has no context argument, so what it hears goes here.
struct ProgressLog {
  std::vector<ProgressCall> calls;
  std::size_t stopAtCall = 0;  // 1-based call that answers 0; 0 never stops
};
ProgressLog* gLog = nullptr;

int32_t RecordProgress(int32_t percent, BSTR caption, BSTR fileName) {
  gLog->calls.push_back({percent, WideString(caption, SysStringLen(caption)),
                         WideString(fileName, SysStringLen(fileName))});
  return gLog->calls.size() == gLog->stopAtCall ? 0 : 1;
}

std::vector<WideString> Destinations(const UploadQueue& queue) {
  std::vector<WideString> names;
  for (const auto& entry : queue) {
    names.push_back(entry.destinationFileName);
  }
  return names;
}

std::vector<int32_t> Percents(const std::vector<ProgressCall>& calls) {
  std::vector<int32_t> percents;
  for (const auto& call : calls) {
    percents.push_back(call.percent);
  }
  return percents;
}

// A File element queuing /scans/<name> as <name>.
std::u16string FileXml(const std::u16string& name) {
  return u"<File LocalPathName=\"/scans/" + name + u"\" DestinationFileName=\"" + name + u"\"/>";
}

class JobIntakeTest : public ::testing::Test {
 protected:
  JobIntakeTest() {
    state_.languageId = 1033;
    state_.messageBoxes = std::make_unique<RecordingMessageBoxes>(shown_);
    gLog = &log_;
  }
  ~JobIntakeTest() override { gLog = nullptr; }

  IntakeResult Run(WideView job) { return RunJobIntake(state_, job, RecordProgress); }

  void SetBase(const fs::path& base) {
    state_.settings.Destination.SetProperty(u"RemoteFolder", FromUtf8(base.string()));
  }

  ModuleState state_;
  std::vector<ShownMessage> shown_;
  ProgressLog log_;
};

TEST_F(JobIntakeTest, QueuesFilesInDocumentOrderAndTellsTheHostOfEach) {
  EXPECT_EQ(Run(u"<Job>" + FileXml(u"a.pdf") + FileXml(u"b.pdf") + u"</Job>"), IntakeResult::kRead);

  ASSERT_EQ(state_.app.Queue.size(), 2u);
  EXPECT_EQ(state_.app.Queue[0].destinationFileName, u"a.pdf");
  EXPECT_EQ(state_.app.Queue[0].localPath, u"/scans/a.pdf");
  EXPECT_EQ(state_.app.Queue[1].destinationFileName, u"b.pdf");
  EXPECT_EQ(state_.app.Queue[1].localPath, u"/scans/b.pdf");
  EXPECT_EQ(state_.app.WorkingEntry.destinationFileName, u"b.pdf");

  ASSERT_EQ(log_.calls.size(), 2u);
  EXPECT_EQ(log_.calls[0].percent, 50);
  EXPECT_EQ(log_.calls[0].fileName, u"a.pdf");
  EXPECT_EQ(log_.calls[1].percent, 100);
  EXPECT_EQ(log_.calls[1].fileName, u"b.pdf");
  for (const auto& call : log_.calls) {
    EXPECT_EQ(call.caption, kEnglishCaption);
  }
  EXPECT_THAT(shown_, IsEmpty());
}

TEST_F(JobIntakeTest, AppendsToWhatIsAlreadyQueuedAndWorksWithoutCallback) {
  state_.app.Queue.push_back({u"earlier.pdf", u"/scans/earlier.pdf"});
  EXPECT_EQ(RunJobIntake(state_, u"<Job>" + FileXml(u"a.pdf") + u"</Job>", nullptr),
            IntakeResult::kRead);
  EXPECT_THAT(Destinations(state_.app.Queue), ElementsAre(u"earlier.pdf", u"a.pdf"));
}

// Which elements the walk visits and how they count in the percentages.
TEST_F(JobIntakeTest, WalkRules) {
  const struct {
    const char* what;
    std::u16string job;
    std::vector<int32_t> percents;
    std::vector<WideString> queued;
  } kCases[] = {
      {"three files",
       u"<J>" + FileXml(u"a") + FileXml(u"b") + FileXml(u"c") + u"</J>",
       {33, 66, 100},
       {u"a", u"b", u"c"}},
      {"files in other elements count but are not queued",
       u"<J><Page>" + FileXml(u"p") + u"</Page>" + FileXml(u"a") + FileXml(u"b") + u"</J>",
       {33, 66},
       {u"a", u"b"}},
      {"a file's children are not visited",
       u"<J><File LocalPathName=\"/x\" DestinationFileName=\"outer\">" + FileXml(u"inner") +
           u"</File></J>",
       {50},
       {u"outer"}},
      {"names are compared with their letter case",
       u"<J>" + FileXml(u"a") + u"<file LocalPathName=\"/f\" DestinationFileName=\"f\"/>" +
           u"<FOLDER DestinationName=\"F\">" + FileXml(u"in-folder") + u"</FOLDER>" +
           u"<document>" + FileXml(u"in-document") + u"</document></J>",
       {33},
       {u"a"}},
      {"groups and folders nest in any order",
       u"<J><Document><Folder DestinationName=\"x\"><Document>" + FileXml(u"a") +
           u"</Document></Folder></Document><Folder DestinationName=\"y\">" + FileXml(u"b") +
           u"</Folder></J>",
       {50, 100},
       {u"a", u"b"}},
      {"a root named Document is the root",
       u"<Document>" + FileXml(u"a") + u"</Document>",
       {100},
       {u"a"}},
      {"a root named File is the root and counts",
       u"<File LocalPathName=\"/r\" DestinationFileName=\"root\">" + FileXml(u"a") + u"</File>",
       {50},
       {u"a"}},
      {"text, comments, instructions and CDATA are ignored",
       u"<?xml version=\"1.0\"?><!-- before --><J>text<!-- c --><?pi x?><![CDATA[<File/>]]>" +
           FileXml(u"a") + u"  </J><!-- after -->",
       {100},
       {u"a"}},
      {"no file at all", u"<J><Folder DestinationName=\"x\"/><Page/></J>", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    state_.app.Queue.clear();
    log_.calls.clear();
    EXPECT_EQ(Run(c.job), IntakeResult::kRead);
    EXPECT_THAT(Percents(log_.calls), ElementsAreArray(c.percents));
    EXPECT_THAT(Destinations(state_.app.Queue), ElementsAreArray(c.queued));
  }
  EXPECT_THAT(shown_, IsEmpty());
}

TEST_F(JobIntakeTest, AttributeValuesAreDecoded) {
  const std::u16string job =
      u"<J><File LocalPathName=\"/scans/R&amp;D&#x20;&#1234;&#x1F600;.pdf\" "
      u"DestinationFileName=\"&quot;Q&apos;&lt;&gt;&#9;\tline\"/>"
      // An unpaired surrogate in the host's text becomes U+FFFD.
      u"<File LocalPathName=\"/x\" DestinationFileName=\"bad\xD800.pdf\"/></J>";
  EXPECT_EQ(Run(job), IntakeResult::kRead);
  ASSERT_EQ(state_.app.Queue.size(), 2u);
  EXPECT_EQ(state_.app.Queue[0].localPath, u"/scans/R&D \u04D2\U0001F600.pdf");
  // A literal tab is a space in an attribute value; a referenced one stays.
  EXPECT_EQ(state_.app.Queue[0].destinationFileName, u"\"Q'<>\t line");
  EXPECT_EQ(state_.app.Queue[1].destinationFileName, u"bad\uFFFD.pdf");
}

// A stop from the host ends the walk at every level and takes back what
// this job queued, and only that.
TEST_F(JobIntakeTest, StopFromTheCallbackQueuesNothingOfTheJob) {
  const std::u16string job = u"<J><Folder DestinationName=\"f\"><Document>" + FileXml(u"a") +
                             FileXml(u"b") + u"</Document>" + FileXml(u"c") + u"</Folder>" +
                             FileXml(u"d") + u"</J>";
  for (const std::size_t stopAt : {1u, 2u, 4u}) {
    SCOPED_TRACE(stopAt);
    state_.app.Queue = {{u"earlier.pdf", u"/scans/earlier.pdf"}};
    state_.app.WorkingEntry = state_.app.Queue.back();
    log_.calls.clear();
    log_.stopAtCall = stopAt;

    EXPECT_EQ(Run(job), IntakeResult::kStopped);
    EXPECT_EQ(log_.calls.size(), stopAt);
    EXPECT_THAT(Destinations(state_.app.Queue), ElementsAre(u"earlier.pdf"));
    EXPECT_EQ(state_.app.WorkingEntry.destinationFileName, u"earlier.pdf");
  }
  EXPECT_THAT(shown_, IsEmpty());
}

// Jobs that cannot be read whole: the message is shown once, nothing of the
// job is queued, and the host hears of no file.
TEST_F(JobIntakeTest, UnreadableJobsShowTheMessageAndQueueNothing) {
  const std::u16string good = FileXml(u"a");
  const struct {
    const char* what;
    std::u16string job;
  } kCases[] = {
      {"empty", u""},
      {"not XML", u"this is not a job"},
      {"only a comment", u"<!-- nothing -->"},
      {"unclosed", u"<J>" + good},
      {"mismatched end", u"<J>" + good + u"</K>"},
      {"two document elements", u"<J>" + good + u"</J><J/>"},
      {"text after the document element", u"<J>" + good + u"</J>tail"},
      {"one character after the document element", u"<J>" + good + u"</J>x"},
      {"a NUL in the text", u"<J>" + good + std::u16string(1, u'\0') + u"</J>"},
      {"Folder without DestinationName",
       u"<J>" + good + u"<Folder Destination=\"x\">" + FileXml(u"b") + u"</Folder></J>"},
      {"File without LocalPathName", u"<J>" + good + u"<File DestinationFileName=\"b\"/></J>"},
      {"File without DestinationFileName", u"<J>" + good + u"<File LocalPathName=\"/b\"/></J>"},
      {"missing attribute deep inside",
       u"<J>" + good +
           u"<Document><Folder DestinationName=\"x\"><Folder/></Folder></Document></J>"},
      {"attribute written twice",
       u"<J><File LocalPathName=\"/a\" LocalPathName=\"/b\" DestinationFileName=\"a\"/></J>"},
      {"NUL by reference",
       u"<J><File LocalPathName=\"/a&#0;.exe\" DestinationFileName=\"a\"/></J>"},
      {"surrogate by reference",
       u"<J><File LocalPathName=\"/a\" DestinationFileName=\"&#xD800;\"/></J>"},
      {"reference out of range",
       u"<J><File LocalPathName=\"/a\" DestinationFileName=\"&#x110000;\"/></J>"},
      {"bare ampersand", u"<J><File LocalPathName=\"/a&b\" DestinationFileName=\"a\"/></J>"},
      {"less-than in a value", u"<J><File LocalPathName=\"/a<b\" DestinationFileName=\"a\"/></J>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    state_.app.Queue = {{u"earlier.pdf", u"/scans/earlier.pdf"}};
    shown_.clear();
    log_.calls.clear();

    EXPECT_EQ(Run(c.job), IntakeResult::kUnreadable);
    EXPECT_THAT(Destinations(state_.app.Queue), ElementsAre(u"earlier.pdf"));
    EXPECT_THAT(log_.calls, IsEmpty());
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, u"Evernote");
    EXPECT_EQ(shown_[0].text, u"Failed to read the file names from the dezov xml file format");
    EXPECT_EQ(shown_[0].icon, platform::MessageIcon::kInformation);
  }
}

// No DTD is ever read, so a job whose DOCTYPE declares anything could be
// read with other values than its author meant: it is refused whole. A
// DOCTYPE that only names the root changes nothing.
TEST_F(JobIntakeTest, DocumentTypeDeclarations) {
  // A nest of entities that would grow to gigabytes if expanded.
  std::u16string laughs = u"<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    const std::u16string prev = u"&l" + Ascii(std::to_string(i - 1)) + u";";
    std::u16string ten;
    for (int j = 0; j < 10; ++j) {
      ten += prev;
    }
    laughs += u"<!ENTITY l" + Ascii(std::to_string(i)) + u" \"" + ten + u"\">";
  }
  const struct {
    const char* what;
    std::u16string job;
    IntakeResult result;
  } kCases[] = {
      {"root name only", u"<!DOCTYPE J ><J>" + FileXml(u"a") + u"</J>", IntakeResult::kRead},
      {"entities used in text", u"<!DOCTYPE J [" + laughs + u"]><J>&l9;" + FileXml(u"a") + u"</J>",
       IntakeResult::kUnreadable},
      {"entity used in a value",
       u"<!DOCTYPE J [<!ENTITY n \"name\">]><J><File LocalPathName=\"/a\" "
       u"DestinationFileName=\"&n;\"/></J>",
       IntakeResult::kUnreadable},
      {"entity that stands for a file",
       u"<!DOCTYPE J [<!ENTITY f '" + FileXml(u"b") + u"'>]><J>" + FileXml(u"a") + u"&f;</J>",
       IntakeResult::kUnreadable},
      {"attribute default",
       u"<!DOCTYPE J [<!ATTLIST File DestinationFileName CDATA \"x\">]><J>" + FileXml(u"a") +
           u"</J>",
       IntakeResult::kUnreadable},
      {"external DTD", u"<!DOCTYPE J SYSTEM \"file:///etc/passwd\"><J>" + FileXml(u"a") + u"</J>",
       IntakeResult::kUnreadable},
      {"DOCTYPE after the root", u"<J>" + FileXml(u"a") + u"</J><!DOCTYPE J>",
       IntakeResult::kUnreadable},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    state_.app.Queue.clear();
    shown_.clear();
    EXPECT_EQ(Run(c.job), c.result);
    const bool read = c.result == IntakeResult::kRead;
    EXPECT_EQ(Destinations(state_.app.Queue),
              read ? std::vector<WideString>{u"a"} : std::vector<WideString>{});
    EXPECT_EQ(shown_.size(), read ? 0u : 1u);
  }
}

class JobFoldersTest : public JobIntakeTest {
 protected:
  JobFoldersTest() : base_(temp_.Path() / "base") {
    fs::create_directory(base_);
    SetBase(base_);
  }

  // Every path below the temporary folder, relative to it.
  std::vector<std::string> Tree() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(temp_.Path())) {
      paths.push_back(fs::relative(entry.path(), temp_.Path()).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  test::TempDir temp_;
  fs::path base_;
};

TEST_F(JobFoldersTest, FoldersAreMadeBelowTheBaseFolder) {
  EXPECT_EQ(Run(u"<J><Folder DestinationName=\"Scans\"><Folder DestinationName=\"2013\">" +
                FileXml(u"a") + u"</Folder></Folder><Folder DestinationName=\"Scans\"/>" +
                u"<Folder DestinationName=\"R&amp;D \u00e9\"/></J>"),
            IntakeResult::kRead);
  EXPECT_THAT(Tree(), ElementsAre("base", "base/R&D \u00e9", "base/Scans", "base/Scans/2013"));
  EXPECT_THAT(Destinations(state_.app.Queue), ElementsAre(u"a"));
}

TEST_F(JobFoldersTest, ABaseFolderEndingInASeparatorGetsNoSecondOne) {
  SetBase(base_.string() + "/");
  EXPECT_EQ(Run(u"<J><Folder DestinationName=\"Scans\"/></J>"), IntakeResult::kRead);
  EXPECT_THAT(Tree(), ElementsAre("base", "base/Scans"));
}

// A folder name that is not one path component makes no folder, and nothing
// below it is made either; its files are queued all the same.
TEST_F(JobFoldersTest, NamesThatAreNotOneComponentAreRefused) {
  for (const std::u16string name : {u"..", u".", u"", u"a/b", u"../escaped", u"/abs"}) {
    SCOPED_TRACE(ToUtf8(name));
    state_.app.Queue.clear();
    EXPECT_EQ(Run(u"<J><Folder DestinationName=\"" + name +
                  u"\"><Folder DestinationName=\"escaped\"><Folder DestinationName=\"deeper\">" +
                  FileXml(u"a") + u"</Folder></Folder></Folder></J>"),
              IntakeResult::kRead);
    EXPECT_THAT(Tree(), ElementsAre("base"));
    EXPECT_THAT(Destinations(state_.app.Queue), ElementsAre(u"a"));
  }
}

TEST_F(JobFoldersTest, UnreadableJobMakesNoFolder) {
  EXPECT_EQ(Run(u"<J><Folder DestinationName=\"Scans\">" + FileXml(u"a") +
                u"</Folder><File LocalPathName=\"/b\"/></J>"),
            IntakeResult::kUnreadable);
  EXPECT_THAT(Tree(), ElementsAre("base"));
}

TEST_F(JobFoldersTest, FoldersMadeBeforeAStopStay) {
  log_.stopAtCall = 1;
  EXPECT_EQ(Run(u"<J><Folder DestinationName=\"Scans\">" + FileXml(u"a") +
                u"</Folder><Folder DestinationName=\"Later\"/></J>"),
            IntakeResult::kStopped);
  EXPECT_THAT(Tree(), ElementsAre("base", "base/Scans"));
}

TEST_F(JobIntakeTest, WithoutBaseFolderNoFolderIsMade) {
  // Were the names taken from the root of the file system (or the current
  // folder), these would appear.
  const std::string name = "quillbox-intake-probe-" + std::to_string(getpid());
  EXPECT_EQ(Run(u"<J><Folder DestinationName=\"" + FromUtf8(name) + u"\">" + FileXml(u"a") +
                u"</Folder></J>"),
            IntakeResult::kRead);
  EXPECT_FALSE(fs::exists(fs::path("/") / name));
  EXPECT_FALSE(fs::exists(fs::current_path() / name));
  EXPECT_THAT(Destinations(state_.app.Queue), ElementsAre(u"a"));
}

// Depth must not exhaust the stack, whatever element is nested.
TEST_F(JobFoldersTest, DeepNestingIsWalkedWithoutRecursion) {
  constexpr int kDepth = 100000;
  for (const std::u16string open : {u"<Folder DestinationName=\"d\">", u"<Document>", u"<Page>",
                                    u"<File LocalPathName=\"/x\" DestinationFileName=\"x\">"}) {
    SCOPED_TRACE(ToUtf8(open));
    const std::u16string close = u"</" + open.substr(1, open.find_first_of(u" >") - 1) + u">";
    std::u16string job = u"<J>";
    for (int i = 0; i < kDepth; ++i) {
      job += open;
    }
    job += FileXml(u"deep");
    for (int i = 0; i < kDepth; ++i) {
      job += close;
    }
    job += u"</J>";
    state_.app.Queue.clear();
    log_.calls.clear();
    EXPECT_EQ(Run(job), IntakeResult::kRead);
    EXPECT_EQ(state_.app.Queue.empty(), open == u"<Page>");
  }
  // Folders were made as deep as the system allows paths.
  EXPECT_TRUE(fs::is_directory(base_ / "d/d/d/d/d/d/d/d"));
}

TEST_F(JobIntakeTest, HugeJobIsReadWhole) {
  // About 10 MB of UTF-16 text.
  constexpr int kFiles = 50000;
  std::u16string job = u"<Job>";
  const std::u16string padding(40, u'p');
  for (int i = 0; i < kFiles; ++i) {
    job += FileXml(padding + Ascii(std::to_string(i)));
  }
  job += u"</Job>";
  ASSERT_GT(job.size() * sizeof(char16_t), 10'000'000u);
  EXPECT_EQ(Run(job), IntakeResult::kRead);
  EXPECT_EQ(state_.app.Queue.size(), static_cast<std::size_t>(kFiles));
  ASSERT_EQ(log_.calls.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(log_.calls.back().percent, 100);
  EXPECT_EQ(log_.calls.back().fileName, padding + Ascii(std::to_string(kFiles - 1)));
}

}  // namespace
}  // namespace quillbox
