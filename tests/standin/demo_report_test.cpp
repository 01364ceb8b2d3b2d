// The demo's sample scans and its check of what arrived: the samples are
// made by scripts/make-samples.py, sent to the stand-in as one note on the
// wire (as the plug-in sends them), and scripts/demo-report.py must pass
// exactly when every file arrived whole. The page of received notes shows
// them in headless Chromium.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "standin_client.h"
#include "support/texts.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// One line of the manifest, its four fields in the order of the tab-separated columns. SetUp fills
// it by position, so a change of the column order must be made here too.
struct Sample {
  std::string name;    // destination name
  std::string folder;  // folder path in the job
  std::string local;
  std::string mime;
};

// Runs a script of the source tree under the system's Python and waits at most 60 seconds. The
// exit status is left to the caller, since a status other than 0 is what some tests expect.
RunResult RunScript(const std::string& script, std::vector<std::string> args) {
  ChildProcess::Options options;
  options.args = {"/usr/bin/python3", std::string(QUILLBOX_SOURCE_DIR) + "/scripts/" + script};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return RunProgram(options, std::chrono::seconds(60));
}

class DemoReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult made = RunScript("make-samples.py", {samples().string()});
    ASSERT_EQ(made.status, 0) << made.err;
    std::istringstream manifest(ReadFile(samples() / "manifest.tsv"));
    std::string line;
    while (std::getline(manifest, line)) {
      std::vector<std::string> fields;
      std::size_t start = 0;
      // Splits by hand so that an empty column survives: "a\t\tb" gives "a", "" and "b". An empty
      // folder column is a real case, a file that lies in the base folder itself. The text after
      // the last tab is added below the loop, so three tabs make four fields.
      for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
      }
      fields.push_back(line.substr(start));
      ASSERT_EQ(fields.size(), 4u) << line;
      samples_.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    ASSERT_EQ(samples_.size(), 4u);
    ASSERT_TRUE(standIn_->Started());
  }

  fs::path samples() const { return dir_.Path() / "samples"; }
  fs::path remote() const { return dir_.Path() / "remote"; }

  // What the plug-in does with the job: the folders below the base folder,
  // one note with a resource per file.
  NoteSpec NoteOfTheJob() {
    NoteSpec note;
    note.title = "letter-from-bank";
    for (const Sample& sample : samples_) {
      // A sample without a folder needs none made. For the others create_directories also makes
      // the parents, so Receipts/2024 brings Receipts with it, and a folder that is already there
      // is no error.
      if (!sample.folder.empty()) {
        fs::create_directories(remote() / sample.folder);
      }
      note.resources.push_back(
          {.body = ReadFile(sample.local), .mime = sample.mime, .fileName = sample.name});
    }
    return note;
  }

  // The ASSERT returns from this helper only. The calling test is marked as failed but goes on to
  // its next line.
  void Send(const NoteSpec& note) {
    auto client = standIn_->Client();
    const auto reply =
        PostThrift(*client, "/shard/s1/notestore", EncodeCreateNote(kTestToken, note));
    ASSERT_TRUE(reply.note.has_value())
        << (reply.userException ? reply.userException->text : "no reply");
  }

  // The script takes its arguments by position: the address, the data folder, the samples and last
  // the base folder of the job.
  RunResult Report() {
    return RunScript("demo-report.py", {standIn_->BaseUrl(), standIn_->DataDir().string(),
                                        samples().string(), remote().string()});
  }

  TempDir dir_;
  std::unique_ptr<StandIn> standIn_ = std::make_unique<StandIn>();
  std::vector<Sample> samples_;
};

TEST_F(DemoReportTest, TheSamplesLookLikeScansAndTheJobNamesFoldersAndAnUnknownExtension) {
  struct Case {
    std::string file;
    std::string start;
  };
  // The signatures that PDF, JPEG, PNG and TIFF files start with. The TIFF one ends in a zero
  // byte, so its length of 4 is given; from a bare literal the string would stop after "II*".
  const std::vector<Case> cases = {
      {"invoice-2024-0117.pdf", "%PDF-1.4\n"},
      {"receipt-cafe.jpg", "\xff\xd8\xff"},
      {"letter-from-bank.png", "\x89PNG\r\n\x1a\n"},
      {"notes-and-sketches.tiff", std::string("II*\0", 4)},
  };
  for (const Case& c : cases) {
    const std::string bytes = ReadFile(samples() / c.file);
    // The size matters beyond this test: the failure cases change byte 700 of one body, which has
    // to exist.
    EXPECT_GT(bytes.size(), 1000u) << c.file;
    EXPECT_TRUE(bytes.starts_with(c.start)) << c.file;
  }
  const std::string pdf = ReadFile(samples() / "invoice-2024-0117.pdf");
  EXPECT_THAT(pdf, HasSubstr("/Count 2"));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));

  const std::string job = ReadFile(samples() / "job.xml");
  EXPECT_THAT(job, HasSubstr("<Folder DestinationName=\"Receipts\">\n"
                             "      <Folder DestinationName=\"2024\">"));
  // The destination name holds an ampersand, so it must be escaped in the XML, and it differs from
  // the local file's name notes-and-sketches.tiff.
  EXPECT_THAT(job, HasSubstr("DestinationFileName=\"Notes &amp; sketches.tiff\""));
  EXPECT_THAT(job, HasSubstr("LocalPathName=\"" + (samples() / "receipt-cafe.jpg").string()));

  // The same bytes on every run, so a stored file can be told from its sample.
  TempDir again;
  // The second run writes to another folder. Only the four files are compared, because job.xml
  // holds the full local paths and so differs between folders.
  ASSERT_EQ(RunScript("make-samples.py", {again.Path().string()}).status, 0);
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFile(again.Path() / c.file), ReadFile(samples() / c.file)) << c.file;
  }
}

TEST_F(DemoReportTest, PassesWhenEveryFileArrivedWholeAndShowsEachResource) {
  Send(NoteOfTheJob());
  const RunResult report = Report();
  EXPECT_EQ(report.status, 0) << report.out << report.err;
  EXPECT_THAT(report.out, HasSubstr("Title:     letter-from-bank"));
  EXPECT_THAT(report.out,
              HasSubstr("Folder:    " + (standIn_->DataDir() / "notes" / "0001").string()));
  for (const Sample& sample : samples_) {
    const std::string bytes = ReadFile(sample.local);
    EXPECT_THAT(report.out, HasSubstr(sample.name)) << sample.name;
    EXPECT_THAT(report.out, HasSubstr(sample.mime + " ")) << sample.name;
    // Size, digest and verdict are looked for as one piece of text, so a right size on one line
    // and a verdict on another cannot add up to a pass.
    EXPECT_THAT(report.out, HasSubstr(std::to_string(bytes.size()) + "  " + HexOf(Md5Raw(bytes)) +
                                      "  MD5 verified, identical to its sample"))
        << sample.name;
  }
  EXPECT_THAT(report.out, HasSubstr("Receipts/2024/       made"));
  EXPECT_THAT(report.out, HasSubstr("All 4 files arrived whole"));
}

TEST_F(DemoReportTest, FailsOnEveryWayTheScansCanArriveWrong) {
  struct Case {
    std::string what;
    std::function<void(NoteSpec&)> changeNote;  // before sending
    std::function<void()> afterSending;
    std::string said;
  };
  // An empty function, given as nullptr, means that step is left out. The cases pick resources by
  // their place in the manifest: index 1 is the receipt, index 2 the file with the unknown
  // extension, and the last one the letter.
  const std::vector<Case> cases = {
      {"nothing sent", nullptr, nullptr, "No note arrived"},
      {"a file short", [](NoteSpec& n) { n.resources.pop_back(); }, nullptr,
       "letter-from-bank.png of the job did not arrive"},
      {"a changed byte", [](NoteSpec& n) { n.resources[1].body[700] ^= 0x01; }, nullptr,
       "receipt-cafe.jpg: MD5 verified, DIFFERENT from its sample"},
      {"a file the job did not name", [](NoteSpec& n) { n.resources[0].fileName = "other.pdf"; },
       nullptr, "other.pdf: MD5 verified, NOT a file of the job"},
      {"the unknown extension with a guessed type",
       [](NoteSpec& n) { n.resources[2].mime = "image/tiff"; }, nullptr,
       "MIME type expected application/octet-stream"},
      {"a stored file changed later", nullptr,
       [this] {
         const fs::path stored =
             standIn_->DataDir() / "notes" / "0001" / "resources" / "invoice-2024-0117.pdf";
         // Opening for both reading and writing keeps the content; for writing alone it would
         // empty the file. One byte at offset 20 is overwritten, so the size stays the same and
         // only the digest can tell. The stream closes at the end of the lambda, before the report
         // reads the file.
         std::fstream f(stored, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(20);
         f.put('#');
       },
       "stored file's MD5 DIFFERS from what arrived"},
      {"a folder not made", nullptr, [this] { fs::remove_all(remote() / "Receipts"); },
       "the folder Receipts/2024 was not made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case against a fresh stand-in and base folder.
    standIn_.reset();
    standIn_ = std::make_unique<StandIn>();
    ASSERT_TRUE(standIn_->Started());
    // Folders left by the case before would hide one that was not made. NoteOfTheJob makes them
    // again and reads the samples afresh, so no change to a note carries over to the next case.
    fs::remove_all(remote());
    NoteSpec note = NoteOfTheJob();
    if (c.what != "nothing sent") {
      if (c.changeNote) {
        c.changeNote(note);
      }
      Send(note);
    }
    if (c.afterSending) {
      c.afterSending();
    }
    const RunResult report = Report();
    EXPECT_EQ(report.status, 1) << report.out << report.err;
    // Python also ends with status 1 on an uncaught exception, so the expected words are what tie
    // the failure to its case.
    EXPECT_THAT(report.out + report.err, HasSubstr(c.said));
  }
}

TEST_F(DemoReportTest, InHeadlessChromiumThePageShowsTheScans) {
  ASSERT_TRUE(fs::exists("/usr/bin/chromium"))
      << "chromium is missing: run scripts/install-deps.sh";
  Send(NoteOfTheJob());
  TempDir profile;
  const RunResult dom = RunChromium(standIn_->BaseUrl() + "/", "--dump-dom", profile.Path());
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_THAT(dom.out, HasSubstr("<h2>letter-from-bank</h2>"));
  // State and size stand in one string, so it is the image of this very size that must have
  // loaded.
  EXPECT_THAT(dom.out, HasSubstr("data-state=\"loaded\" data-natural-width=\"520\" "
                                 "data-natural-height=\"860\""));  // the receipt
  EXPECT_THAT(dom.out, HasSubstr("data-state=\"loaded\" data-natural-width=\"620\" "
                                 "data-natural-height=\"877\""));  // the letter
  // The counterpart to the two checks above: no image with a recorded width may be in the broken
  // state.
  EXPECT_THAT(dom.out, Not(HasSubstr("data-state=\"broken\" data-natural-width")));
  EXPECT_THAT(dom.out, HasSubstr("Open invoice-2024-0117.pdf"));
  EXPECT_THAT(dom.out, HasSubstr("Download Notes &amp; sketches.tiff"));

  // A screenshot for a person to look at, kept only when asked for.
  const fs::path shot = profile.Path() / "page.png";
  const RunResult screenshot =
      RunChromium(standIn_->BaseUrl() + "/", "--screenshot=" + shot.string(), profile.Path());
  ASSERT_EQ(screenshot.status, 0) << screenshot.err;
  EXPECT_TRUE(ReadFile(shot).starts_with("\x89PNG"));
  // An unset and an empty variable both mean that nothing is kept. The copy has to happen here,
  // while the temporary profile folder still exists, and it replaces a picture from an earlier
  // run, which copy_file would otherwise report as an error.
  if (const char* keep = std::getenv("QUILLBOX_PAGE_SCREENSHOT"); keep != nullptr && *keep) {
    fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace quillbox::test
