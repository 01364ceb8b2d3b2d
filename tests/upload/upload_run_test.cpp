// The upload run over a recording transfer: which calls go where, which
// endings are quiet, and that every other failure shows the one message and
// empties the queue.
#include "upload/upload_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "evernote/wire_support.h"
#include "support/file_system_double.h"
#include "support/temp_dir.h"

namespace quillbox::upload {
namespace {

using quillbox::test::FakeTransfer;
using quillbox::test::FileSystemDouble;
using quillbox::test::Hex;
using quillbox::test::MessageHeader;
using quillbox::test::TempDir;
using ::testing::HasSubstr;

constexpr char kServiceUrl[] = "http://127.0.0.1:9/base";
constexpr char16_t kToken[] = u"S=s1:U=1:E=1:A=quilltest:H=abc";

// Writes the value as four bytes, highest first, by shifting 24, 16, 8 and then 0 bits. 0x0102
// comes out as 00 00 01 02.
std::string Be32(uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xff);
  }
  return out;
}

// The length in front of the text is taken from url itself, so the reply stays well formed for
// every address, including the empty one, which gets four zero bytes and no text.
std::string UrlReply(const std::string& url) {
  return MessageHeader("getNoteStoreUrl", 2) + Hex("0b 0000") + Be32(uint32_t(url.size())) + url +
         Hex("00");
}
// Be32 gives four bytes and substr(2) keeps the low two, so field 1 is written as 00 01. The field
// number is what tells the two exceptions in the tests apart. It has to fit in 16 bits, as higher
// bits are dropped.
std::string UserExceptionReply(const std::string& method, int field) {
  return MessageHeader(method, 2) + Hex("0c") + Be32(uint32_t(field)).substr(2) +
         Hex("08 0001 00000009 00 00");
}
const std::string kNotebooksReply =
    MessageHeader("listNotebooks", 2) + Hex("0f 0000 0c 00000000 00");
const std::string kCreatedReply = MessageHeader("createNote", 2) + Hex("0c 0000 00 00");

struct Shown {
  std::string caption;
  std::string text;
  platform::MessageIcon icon;
};

class RecordingMessages : public platform::MessageBoxes {
 public:
  // Keeps owned UTF-8 copies, so the records outlast the views passed in and can be compared with
  // plain string literals after the run.
  void Show(WideView caption, WideView text, platform::MessageIcon icon) override {
    shown.push_back({ToUtf8(caption), ToUtf8(text), icon});
  }
  std::vector<Shown> shown;
};

// The members are public because the prepare functions in the failure table reach queue_ and
// files_ through an UploadRunTest reference, which protected access would refuse from a derived
// test.
class UploadRunTest : public ::testing::Test {
 public:
  UploadRunTest() {
    dir_.WriteFile("one.pdf", "first");
    // The name on disk ends in .JPG while TwoFiles queues it as two.jpg. The case-sensitive search
    // for "two.jpg" in the request can therefore be met only by the queued name, not by the local
    // path.
    dir_.WriteFile("two.JPG", "second");
    queue_ = TwoFiles();
  }

  // The two files the fixture wrote, as the job queues them.
  UploadQueue TwoFiles() const {
    return {{u"one.pdf", FromUtf8((dir_.Path() / "one.pdf").string())},
            {u"two.jpg", FromUtf8((dir_.Path() / "two.JPG").string())}};
  }

  bool Run(std::u16string_view token = kToken) { return RunShowingOn(messages_, token); }

  // Builds a fresh context for each run from the fixture's current members, so a test may change
  // queue_ or files_ right up to the call. The run empties queue_ itself, and the tests check that
  // afterwards.
  bool RunShowingOn(platform::MessageBoxes& messages, std::u16string_view token = kToken) {
    const UploadContext context{
        .queue = queue_,
        .authenticationToken = token,
        .serviceUrl = kServiceUrl,
        .files = files_,
        .messages = &messages,
        .failureCaption = u"Evernote",
        .failureText = u"Failed to upload the file",
        .makeTransfer = [this]() -> std::unique_ptr<http::Transfer> {
          // Counting here lets a test tell a run that ended before making a transfer (0) from one
          // that made a transfer but sent nothing.
          ++transfersMade_;
          return std::make_unique<Forwarding>(transfer_);
        },
    };
    return RunUpload(context);
  }

  // Addresses in the order the requests were made, so a comparison checks the sequence as well as
  // the targets.
  std::vector<std::string> Urls() const {
    std::vector<std::string> urls;
    for (const auto& request : transfer_.Requests()) {
      urls.push_back(request.url);
    }
    return urls;
  }

  // The run owns its transfer; this one hands every request to the test's.
  class Forwarding : public http::Transfer {
   public:
    explicit Forwarding(http::Transfer& to) : to_(to) {}
    http::Response Perform(const http::Request& request) override { return to_.Perform(request); }

   private:
    // Not owned. The run may destroy its Forwarding object, while the recorded requests stay in
    // transfer_, which has to outlive every run.
    http::Transfer& to_;
  };

  TempDir dir_;
  UploadQueue queue_;
  FileSystemDouble files_;
  RecordingMessages messages_;
  FakeTransfer transfer_;
  int transfersMade_ = 0;
};

TEST_F(UploadRunTest, SendsOneNoteToTheNoteStoreAtItsOwnAddress) {
  // Port, path and query are all present, so the comparison below fails if any part of the address
  // is lost or rewritten on the way to the second and third request.
  const std::string noteStore = "https://notes.example:8443/shard/s9/notestore?x=1";
  // Replies are queued in the order the run asks for them: the note store address, the notebook
  // list, then the created note.
  transfer_.Reply(200, UrlReply(noteStore));
  transfer_.Reply(200, kNotebooksReply);
  transfer_.Reply(200, kCreatedReply);

  EXPECT_TRUE(Run());
  EXPECT_EQ(Urls(), (std::vector<std::string>{std::string(kServiceUrl) + "/edam/user", noteStore,
                                              noteStore}));
  EXPECT_EQ(transfersMade_, 1);
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_TRUE(queue_.empty());
  // Index 2 is the third request, the createNote call, after the user store and the notebook list.
  const std::string createNote = FakeTransfer::BodyBytes(transfer_.Requests()[2]);
  EXPECT_THAT(createNote, HasSubstr("createNote"));
  EXPECT_THAT(createNote, HasSubstr(ToUtf8(kToken)));
  EXPECT_THAT(createNote, HasSubstr("two.jpg"));
  EXPECT_THAT(createNote, HasSubstr("image/jpeg"));

  // A second run makes its own transfer and connections.
  queue_ = {{u"three.pdf", FromUtf8(dir_.WriteFile("three.pdf", "third").string())}};
  transfer_.Reply(200, UrlReply(noteStore));
  transfer_.Reply(200, kNotebooksReply);
  transfer_.Reply(200, kCreatedReply);
  EXPECT_TRUE(Run());
  EXPECT_EQ(transfersMade_, 2);
  // The recorder is not reset between the runs, so three requests from each add up to six.
  EXPECT_EQ(transfer_.Requests().size(), 6u);
}

TEST_F(UploadRunTest, NothingToSendOrNoSignInEndsQuietlyWithoutTraffic) {
  const UploadQueue queued = queue_;
  // An empty token ends the run before any transfer is made, yet the queued files are still
  // dropped.
  EXPECT_FALSE(Run(u""));
  EXPECT_TRUE(queue_.empty());

  queue_.clear();
  EXPECT_FALSE(Run());

  EXPECT_EQ(transfersMade_, 0);
  EXPECT_TRUE(transfer_.Requests().empty());
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(UploadRunTest, ANoteStoreUrlThatCannotBeSentToEndsQuietly) {
  const struct {
    const char* name;
    std::string reply;
  } kCases[] = {
      {"an expired token", UserExceptionReply("getNoteStoreUrl", 1)},
      {"a system exception", UserExceptionReply("getNoteStoreUrl", 2)},
      {"an empty URL", UrlReply("")},
      {"another scheme", UrlReply("ftp://notes.example/store")},
      {"no host", UrlReply("https:///store")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    queue_ = {{u"one.pdf", FromUtf8((dir_.Path() / "one.pdf").string())}};
    // The recorder is shared by all the cases, so the count grows and only the difference matters.
    // Exactly one new request shows that nothing was sent to the refused address.
    const std::size_t before = transfer_.Requests().size();
    transfer_.Reply(200, c.reply);
    EXPECT_FALSE(Run());
    EXPECT_EQ(transfer_.Requests().size(), before + 1);
    EXPECT_TRUE(queue_.empty());
    EXPECT_TRUE(messages_.shown.empty());
  }
}

TEST_F(UploadRunTest, EveryOtherFailureShowsTheMessageOnceAndEmptiesTheQueue) {
  const std::string noteStore = "http://127.0.0.1:9/store";
  // Drops the last three bytes, so the reply begins as a proper notebook list and ends before the
  // list is complete.
  const std::string cutShort = kNotebooksReply.substr(0, kNotebooksReply.size() - 3);
  // Each row scripts the replies, may disturb the queue or the files, and gives the number of
  // requests made before the run stops. That number shows which step failed: 1 is the user store,
  // 2 the notebook list or the files, 3 createNote.
  const struct {
    const char* name;
    std::function<void(FakeTransfer&)> replies;
    std::function<void(UploadRunTest&)> prepare;
    std::size_t requests;
  } kCases[] = {
      {"service unreachable",
       [](FakeTransfer& t) {
         t.Fail(http::TransferError("refused", http::TransferFailure::kConnect));
       },
       nullptr, 1},
      {"user store answers 500", [](FakeTransfer& t) { t.Reply(500, "no"); }, nullptr, 1},
      {"notebook list cut short",
       [&](FakeTransfer& t) {
         t.Reply(200, UrlReply(noteStore));
         t.Reply(200, cutShort);
       },
       nullptr, 2},
      {"note rejected",
       [&](FakeTransfer& t) {
         t.Reply(200, UrlReply(noteStore));
         t.Reply(200, kNotebooksReply);
         t.Reply(200, UserExceptionReply("createNote", 1));
       },
       nullptr, 3},
      {"note answered with 500",
       [&](FakeTransfer& t) {
         t.Reply(200, UrlReply(noteStore));
         t.Reply(200, kNotebooksReply);
         t.Reply(500, "Internal Server Error");
       },
       nullptr, 3},
      {"note stalls",
       [&](FakeTransfer& t) {
         t.Reply(200, UrlReply(noteStore));
         t.Reply(200, kNotebooksReply);
         t.Fail(http::TransferError("stalled", http::TransferFailure::kTimeout));
       },
       nullptr, 3},
      {"a queued file is missing",
       [&](FakeTransfer& t) {
         t.Reply(200, UrlReply(noteStore));
         t.Reply(200, kNotebooksReply);
       },
       [](UploadRunTest& test) { test.queue_[1].localPath += u".gone"; }, 2},
      {"a queued file cannot be read",
       [&](FakeTransfer& t) {
         t.Reply(200, UrlReply(noteStore));
         t.Reply(200, kNotebooksReply);
       },
       [](UploadRunTest& test) {
         // one.pdf holds the five bytes "first", so a limit of 2 falls inside its content. The
         // fault is set by local path, which is why the queue must be filled before prepare runs.
         test.files_.SetFaults(test.queue_[0].localPath, {{.endsAfter = 2}});
       },
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Everything a former case touched is replaced first, so the request count starts at zero and
    // no file fault carries over. The queue is refilled before prepare, which edits its entries.
    transfer_ = FakeTransfer();
    messages_.shown.clear();
    files_ = FileSystemDouble();
    queue_ = TwoFiles();
    c.replies(transfer_);
    // Rows with nullptr hold an empty std::function, and calling one would throw.
    if (c.prepare) {
      c.prepare(*this);
    }
    EXPECT_FALSE(Run());
    // No createNote goes out after a file failed.
    EXPECT_EQ(transfer_.Requests().size(), c.requests);
    EXPECT_TRUE(queue_.empty());
    // Stops the test here if nothing was shown, since the next lines index the first entry.
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].caption, "Evernote");
    EXPECT_EQ(messages_.shown[0].text, "Failed to upload the file");
    EXPECT_EQ(messages_.shown[0].icon, platform::MessageIcon::kError);
  }
}

TEST_F(UploadRunTest, AMessageBoxThatFailsStillEndsTheRunWithAnEmptyQueue) {
  class Throwing : public platform::MessageBoxes {
   public:
    void Show(WideView, WideView, platform::MessageIcon) override { throw std::bad_alloc(); }
  } throwing;
  // The refused connection is what brings the run to its message box, where Throwing then fails in
  // turn.
  transfer_.Fail(http::TransferError("refused", http::TransferFailure::kConnect));
  EXPECT_FALSE(RunShowingOn(throwing));
  EXPECT_TRUE(queue_.empty());
}

}  // namespace
}  // namespace quillbox::upload
