// Knobs that make the stand-in's calls fail on purpose, and how the
// program starts and ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "standin_client.h"

namespace quillbox::test {
namespace {

using ::testing::HasSubstr;

constexpr char kNoteStore[] = "/shard/s1/notestore";

// A request ready to send: the method's name, which is also the name of its knob, the path it is
// posted to and the encoded message.
struct Call {
  std::string method;
  std::string path;
  std::string body;
};

// The order is part of the contract: tests take index 0, 1 or 2 to mean getNoteStoreUrl,
// listNotebooks and createNote. Each message carries the valid token, so a failure comes from the
// knob and not from the call.
std::vector<Call> AllCalls() {
  return {
      {"getNoteStoreUrl", "/edam/user", EncodeTokenCall("getNoteStoreUrl", kTestToken)},
      {"listNotebooks", kNoteStore, EncodeTokenCall("listNotebooks", kTestToken)},
      {"createNote", kNoteStore,
       EncodeCreateNote(kTestToken, NoteSpec{.resources = {{.body = "%PDF"}}})},
  };
}

// The setting travels in the query, the body stays empty. False stands both for a refusal and for
// no answer at all; tests that need to tell them apart post the setting themselves.
bool SetKnob(httplib::Client& client, const std::string& setting) {
  const auto res = client.Post("/_standin/knob?" + setting, "", "text/plain");
  return res && res->status == 200;
}

// The Content-Length a raw reply announces and the body bytes it carried.
std::pair<std::size_t, std::size_t> AnnouncedAndSent(const std::string& raw) {
  const std::size_t headerEnd = raw.find("\r\n\r\n");
  const std::size_t length = raw.find("\r\nContent-Length: ");
  // A match behind the end of the headers would be body text, not a header. The pair of zeros
  // makes the caller's check for some sent bytes fail, so a reply without headers is not taken for
  // one cut short.
  if (headerEnd == std::string::npos || length == std::string::npos || length > headerEnd) {
    return {0, 0};
  }
  // 18 is the length of the searched text, line break and blank included, and stoul stops at the
  // carriage return after the digits. The 4 is the blank line: 130 raw bytes with the headers
  // ending at 100 leave 26 of body.
  return {std::stoul(raw.substr(length + 18)), raw.size() - headerEnd - 4};
}

class KnobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standIn_.Started());
    client_ = standIn_.Client();
  }

  // The 30 seconds lie above the 20 in which the hang test must see its calls held, and below the
  // 60 its raw clients wait. So neither the bound nor the client ends a hang too early.
  StandIn standIn_{{"--hang-seconds", "30"}};
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(KnobTest, ServiceErrorsComeAsTheirExceptions) {
  for (const auto& call : AllCalls()) {
    for (const std::string value : {"auth-expired", "reject", "system-error"}) {
      ASSERT_TRUE(SetKnob(*client_, call.method + "=" + value));
      const auto reply = PostThrift(*client_, call.path, call.body);
      const std::string label = call.method + "=" + value;
      // Service errors are ordinary Thrift replies: HTTP says 200 and the exception is in the
      // message.
      ASSERT_EQ(reply.httpStatus, 200) << label;
      EXPECT_EQ(reply.name, call.method) << label;
      EXPECT_FALSE(reply.stringResult || reply.notebooks || reply.note) << label;
      if (value == "system-error") {
        ASSERT_TRUE(reply.systemException.has_value()) << label;
        EXPECT_FALSE(reply.systemException->text.empty()) << label;
      } else {
        ASSERT_TRUE(reply.userException.has_value()) << label;
        // "reject" gives code 2, bad data format, and "auth-expired" gives 9. An unknown token is
        // a third case with its own code, 8.
        EXPECT_EQ(reply.userException->errorCode, value == "reject" ? 2 : 9) << label;
        EXPECT_FALSE(reply.userException->text.empty()) << label;
      }
    }
    // A knob stays as set until it is set again, so it is put back before the call that must
    // succeed.
    ASSERT_TRUE(SetKnob(*client_, call.method + "=ok"));
    const auto reply = PostThrift(*client_, call.path, call.body);
    EXPECT_TRUE(reply.stringResult || reply.notebooks || reply.note) << call.method << "=ok";
  }
  // Only the one note sent with every knob at ok was stored.
  const auto notes = client_->Get("/_standin/notes");
  ASSERT_TRUE(notes);
  // The list has one line per note. createNote went out four times, three of them with an error
  // set, so a refused note that was stored all the same would raise the count.
  EXPECT_EQ(std::count(notes->body.begin(), notes->body.end(), '\n'), 1);
}

TEST_F(KnobTest, Http500IsAPlainServerError) {
  for (const auto& call : AllCalls()) {
    ASSERT_TRUE(SetKnob(*client_, call.method + "=http-500"));
    EXPECT_EQ(PostThrift(*client_, call.path, call.body).httpStatus, 500) << call.method;
  }
}

TEST_F(KnobTest, CloseCutsTheReplyShort) {
  for (const auto& call : AllCalls()) {
    ASSERT_TRUE(SetKnob(*client_, call.method + "=close"));
    // Read from the socket as raw bytes, because an HTTP client drops a reply that ends early and
    // could not show how much of it came.
    const RawResult raw = RawPost(standIn_.Port(), call.path, call.body);
    EXPECT_TRUE(raw.closed) << call.method;
    EXPECT_THAT(raw.bytes, ::testing::StartsWith("HTTP/1.1 200")) << call.method;
    const auto [announced, sent] = AnnouncedAndSent(raw.bytes);
    EXPECT_GT(sent, 0u) << call.method;
    // Fewer bytes than announced is what makes the reply cut short; the check above rules out a
    // close right after the headers.
    EXPECT_LT(sent, announced) << call.method;
    // An HTTP client sees no whole reply.
    EXPECT_EQ(PostThrift(*client_, call.path, call.body).httpStatus, 0) << call.method;
  }
}

TEST_F(KnobTest, HangSendsNothingAndBlocksNoOtherRequest) {
  ASSERT_TRUE(SetKnob(*client_, "createNote=hang"));
  const Call create = AllCalls()[2];
  std::vector<std::future<RawResult>> hanging;
  for (int i = 0; i < 3; ++i) {
    // The lambda holds references to create and the fixture. A future from std::async waits in its
    // destructor, and the vector is declared after create, so both outlive the threads even when
    // an ASSERT leaves the test early.
    hanging.push_back(std::async(std::launch::async, [&] {
      return RawPost(standIn_.Port(), create.path, create.body, std::chrono::seconds(60));
    }));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string held;
  while (held != "3\n" && std::chrono::steady_clock::now() < deadline) {
    const auto res = client_->Get("/_standin/hanging");
    held = res ? res->body : "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(held, "3\n") << "the three calls never reached the hang";
  // While those wait, other calls are answered.
  for (int i = 0; i < 20; ++i) {
    const auto reply =
        PostThrift(*client_, "/edam/user", EncodeTokenCall("getNoteStoreUrl", kTestToken));
    ASSERT_TRUE(reply.stringResult.has_value());
  }
  for (auto& h : hanging) {
    // Waiting zero seconds only asks for the state: timeout means the raw call is still open and
    // has not returned.
    EXPECT_EQ(h.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  // Ending the service ends the hangs: nothing was sent on them, and the
  // program exits without waiting out the 30 seconds.
  EXPECT_EQ(standIn_.Stop(std::chrono::seconds(20)), 0);
  for (auto& h : hanging) {
    const RawResult result = h.get();
    EXPECT_TRUE(result.closed);
    EXPECT_EQ(result.bytes, "");
  }
}

TEST(KnobBoundTest, HangEndsAfterItsBound) {
  StandIn standIn({"--hang-seconds", "1", "--knob", "listNotebooks=hang"});
  ASSERT_TRUE(standIn.Started());
  const RawResult result =
      RawPost(standIn.Port(), kNoteStore, EncodeTokenCall("listNotebooks", kTestToken),
              std::chrono::seconds(30));
  EXPECT_TRUE(result.closed) << "the hang did not end by itself";
  EXPECT_EQ(result.bytes, "");
  auto client = standIn.Client();
  // A hang that ran out must leave the service able to answer.
  EXPECT_TRUE(PostThrift(*client, "/edam/user", EncodeTokenCall("getNoteStoreUrl", kTestToken))
                  .stringResult.has_value());
}

TEST(KnobFlagTest, CommandLineKnobsApplyFromTheStart) {
  // Both spellings are covered, the value as its own argument and joined by an equals sign. In the
  // joined one the value holds an equals sign too, so the flag's name ends at the first.
  StandIn standIn({"--knob", "listNotebooks=reject", "--knob=createNote=auth-expired"});
  ASSERT_TRUE(standIn.Started());
  auto client = standIn.Client();
  const auto calls = AllCalls();
  // The call without a flag still answers, so a knob on the command line touches its own method
  // only.
  EXPECT_TRUE(PostThrift(*client, calls[0].path, calls[0].body).stringResult.has_value());
  const auto listed = PostThrift(*client, calls[1].path, calls[1].body);
  ASSERT_TRUE(listed.userException.has_value());
  EXPECT_EQ(listed.userException->errorCode, 2);
  const auto created = PostThrift(*client, calls[2].path, calls[2].body);
  ASSERT_TRUE(created.userException.has_value());
  EXPECT_EQ(created.userException->errorCode, 9);
}

TEST_F(KnobTest, BadKnobSettingsAreRefusedAndChangeNothing) {
  // An unknown value, an unknown method, an empty query, and a good setting followed by a bad one,
  // which must be refused as a whole.
  for (const std::string setting :
       {"createNote=explode", "deleteNote=hang", "", "createNote=ok&listNotebooks=nope"}) {
    const auto res = client_->Post("/_standin/knob?" + setting, "", "text/plain");
    ASSERT_TRUE(res) << setting;
    EXPECT_EQ(res->status, 400) << setting;
  }
  // A bare POST without a body, as curl -X POST sends it, works too.
  const RawResult bare = RawExchange(standIn_.Port(),
                                     "POST /_standin/knob?listNotebooks=http-500 HTTP/1.1\r\nHost: "
                                     "x\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(bare.bytes, ::testing::StartsWith("HTTP/1.1 200"));
  const auto calls = AllCalls();
  EXPECT_EQ(PostThrift(*client_, calls[1].path, calls[1].body).httpStatus, 500);
  // The last call shows that none of the refused settings took hold of createNote, while the 500
  // above shows that the bare POST did set its knob.
  EXPECT_TRUE(PostThrift(*client_, calls[2].path, calls[2].body).note.has_value());
}

TEST(CommandLineTest, RefusesBadArguments) {
  // The element type is written out on each entry because it cannot be deduced from nested braces.
  // "--data" stands last and alone, to test a flag whose value is absent.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--knob", "createNote=sometimes"},
        std::vector<std::string>{"--knob", "nothing=hang"}, std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"--hang-seconds", "-1"},
        std::vector<std::string>{"--hang-seconds", "ten"}, std::vector<std::string>{"--data"}}) {
    ChildProcess::Options options;
    options.args = {QUILLBOX_STANDIN_PATH};
    options.args.insert(options.args.end(), args.begin(), args.end());
    const RunResult result = RunProgram(options, std::chrono::seconds(20));
    // Bad arguments have a status of their own, 2, and the usage text goes to the error output, so
    // whoever reads standard output gets nothing that could pass for a start message.
    EXPECT_EQ(result.status, 2) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_THAT(result.err, HasSubstr("usage:")) << args[0];
  }
}

TEST(LifecycleTest, DefaultDataFolderAndCleanExitOnSigint) {
  StandIn standIn({}, /*withDataFlag=*/false);
  ASSERT_TRUE(standIn.Started());
  EXPECT_THAT(standIn.BaseUrl(), ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+"));
  auto client = standIn.Client();
  ASSERT_TRUE(PostThrift(*client, kNoteStore,
                         EncodeCreateNote(kTestToken, NoteSpec{.resources = {{.body = "b"}}}))
                  .note.has_value());

  // The folder it made for itself sits where TMPDIR points and holds the note.
  std::vector<std::filesystem::path> made;
  // Without the data flag DataDir() is the parent in which the program makes its own folder, so
  // the notes lie one level deeper than in the other tests.
  for (const auto& entry : std::filesystem::directory_iterator(standIn.DataDir())) {
    made.push_back(entry.path());
  }
  // Fatal, because made[0] is used from here on and an empty list would be read out of bounds.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_THAT(made[0].filename().string(), ::testing::StartsWith("quillbox-standin-"));
  EXPECT_TRUE(std::filesystem::exists(made[0] / "notes" / "0001" / "summary.txt"));

  // SIGINT, as Ctrl-C sends it, ends it as cleanly as SIGTERM.
  EXPECT_EQ(standIn.Stop(std::chrono::seconds(15), SIGINT), 0);
  // The error output must name the folder it made, since the caller did not choose it and could
  // not find it otherwise.
  EXPECT_THAT(standIn.Stderr(), HasSubstr(made[0].string()));
}

}  // namespace
}  // namespace quillbox::test
