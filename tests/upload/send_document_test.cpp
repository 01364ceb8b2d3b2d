// DPA_SendDocument end to end against the local stand-in service: the job
// is read, the files are uploaded as one note over the curl transfer, and
// the stand-in checks every resource (body, digest, type, name) before it
// stores the note. Until the sign-in lands, the module object is given a
// token the stand-in accepts.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/entry_points.h"
#include "support/file_system_double.h"
#include "support/plugin_loader.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/texts.h"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using quillbox::test::ChildProcess;
using quillbox::test::FileSystemDouble;
using quillbox::test::Lines;
using quillbox::test::ReadFile;
using quillbox::test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Used on both sides: StandIn passes it to the service as the token to accept, and Configure puts
// it into the module's state.
constexpr char kToken[] = "S=s1:U=1:E=1:C=1:P=1:A=quilltest:V=2:H=uploadtest";

// The stand-in on loopback, killed by pid when the object goes away.
class StandIn {
 public:
  // Starts the process and waits up to 15 seconds for its first line of output, which is taken as
  // the base URL. Extra arguments follow the usual ones, for example {"--knob",
  // "createNote=hang"}.
  explicit StandIn(std::vector<std::string> extraArgs = {}) {
    ChildProcess::Options options;
    options.args = {QUILLBOX_STANDIN_PATH, "--data", dir_.Path().string(), "--token", kToken,
                    "--hang-seconds",      "20"};
    options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
    options.setEnv["QUILLBOX_CONSUMER_KEY"] = "quilltest";
    options.setEnv["QUILLBOX_CONSUMER_SECRET"] = "upload-test-secret";
    child_ = std::make_unique<ChildProcess>(options);
    if (auto line = child_->ReadLine(std::chrono::seconds(15))) {
      base_ = *line;
    }
    // ASSERT macros return from the function and cannot be used in a constructor. A failed start
    // is therefore recorded here, and the test runs on with an empty base URL.
    EXPECT_FALSE(base_.empty()) << "the stand-in did not start";
  }

  const std::string& Base() const { return base_; }
  fs::path CertFile() const { return dir_.Path() / "cert.pem"; }
  // Folder names are numbers padded to four digits: 1 gives "0001". The buffer has room for seven
  // digits and the closing NUL.
  fs::path NoteDir(int number) const {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", number);
    return dir_.Path() / "notes" / name;
  }
  std::vector<std::string> StoredNotes() const {
    std::vector<std::string> names;
    // Before the first note is stored the folder may not exist. With the error code the iterator
    // is then simply at its end and the list is empty, where the other overload would throw. The
    // order of the names is whatever the directory gives.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_.Path() / "notes", error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  // Declared before child_ so that it is destroyed after it: the process is gone before the folder
  // it writes to is removed.
  TempDir dir_;
  std::unique_ptr<ChildProcess> child_;
  std::string base_;
};

// Stands in for the message boxes and keeps each one as a single line, "caption: text (error)" or
// "caption: text (information)", so a test can check the text, the icon and the number of messages
// at once.
class RecordingMessages : public platform::MessageBoxes {
 public:
  void Show(WideView caption, WideView text, platform::MessageIcon icon) override {
    shown.push_back(ToUtf8(caption) + ": " + ToUtf8(text) +
                    (icon == platform::MessageIcon::kError ? " (error)" : " (information)"));
  }
  std::vector<std::string> shown;
};

constexpr char kUploadFailed[] = "Evernote: Failed to upload the file (error)";

class SendDocumentTest : public ::testing::Test {
 protected:
  // A module object pointed at `serviceUrl`, signed in with the stand-in's
  // token, with short time-outs.
  void Configure(const std::string& serviceUrl, const std::string& caFile = "",
                 long stallSeconds = 10) {
    state_.languageId = 1033;
    state_.config.serviceUrl = serviceUrl;
    state_.config.caFile = caFile;
    state_.config.connectTimeoutSeconds = 5;
    state_.config.stallTimeoutSeconds = stallSeconds;
    auto messages = std::make_unique<RecordingMessages>();
    // The state takes over ownership below, so this plain pointer is the test's way back to the
    // recorder. Another Configure puts in a new, empty recorder; a test that calls it again sees
    // only what was shown since then.
    messages_ = messages.get();
    state_.messageBoxes = std::move(messages);
    state_.app.AuthenticationToken = Ascii(kToken);
    // Points at the member itself, so a test may assign a fresh double to files_ and the state
    // uses it without being told.
    state_.files = &files_;
  }

  fs::path Scan(const std::string& name, const std::string& content) {
    return scans_.WriteFile(name, content);
  }

  // A job naming the files, each with its destination name.
  static WideString Job(const std::vector<std::pair<fs::path, std::string>>& files) {
    // Paths and names go into the attributes unescaped, so callers must keep quotes, ampersands
    // and angle brackets out of them.
    std::string job = "<Job>";
    for (const auto& [path, name] : files) {
      job += "<File LocalPathName=\"" + path.string() + "\" DestinationFileName=\"" + name + "\"/>";
    }
    return FromUtf8(job + "</Job>");
  }

  // Calls the entry point's function in this process with the prepared state, without loading the
  // plug-in. In these tests it gives 0 when the note was stored and 1 otherwise.
  int32_t Send(const WideString& job) { return entry::SendDocument(state_, job, nullptr); }

  // The order matters at the end of a test: state_ holds a pointer to files_ and, being declared
  // later, is destroyed first.
  TempDir scans_;
  FileSystemDouble files_;
  ModuleState state_;
  RecordingMessages* messages_ = nullptr;
};

// Repeatable bytes with a period of 251, which does not line up with power-of-two buffers. The
// seed shifts the sequence: seed 1 starts 1, 132, 12 and seed 2 starts 2, 133, 13.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  }
  return bytes;
}

// One stored resource as the stand-in's summary lists it.
struct StoredResource {
  // The members follow the order of the tab-separated fields in the summary. The size stays text
  // and is compared as text.
  std::string storedName, mime, size, hash, fileName;
};

std::vector<StoredResource> Resources(const fs::path& note) {
  std::vector<StoredResource> resources;
  for (const std::string& line : Lines(ReadFile(note / "summary.txt"))) {
    if (!line.starts_with("resource: ")) {
      continue;
    }
    std::vector<std::string> fields;
    // Skips the ten characters of "resource: ".
    std::istringstream in(line.substr(10));
    for (std::string field; std::getline(in, field, '\t');) {
      fields.push_back(field);
    }
    // getline yields no field after a trailing tab, so an empty last field would be missing.
    // Padding to five makes the indexing below valid for short lines too.
    fields.resize(5);
    resources.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  return resources;
}

TEST_F(SendDocumentTest, ThreeFilesBecomeOneCheckedNoteWithThreeResources) {
  StandIn standIn;
  Configure(standIn.Base());
  const std::string pdf = Pattern(700000, 1);
  const std::string jpeg = Pattern(1234, 2);
  const fs::path a = Scan("page1.pdf", pdf);
  const fs::path b = Scan("Photo.JPG", jpeg);
  // The local name has an extension outside the MIME table and the destination name ends in
  // ".txt". The expected generic type shows that the local one decides. The file is empty as well,
  // so the zero-length body is tried over a real connection.
  const fs::path c = Scan("notes.odd", "");

  EXPECT_EQ(Send(Job({{a, "Invoice.pdf"}, {b, "Z\xC3\xBCrich.jpg"}, {c, "last.final.txt"}})), 0);
  EXPECT_TRUE(state_.app.Queue.empty());
  EXPECT_THAT(messages_->shown, IsEmpty());

  // The stand-in stores a note only after checking each body against its
  // digest and size, and the ENML against the resources.
  ASSERT_THAT(standIn.StoredNotes(), ElementsAre("0001"));
  const fs::path note = standIn.NoteDir(1);
  EXPECT_THAT(ReadFile(note / "summary.txt"), HasSubstr("title: last.final\n"));
  const std::vector<StoredResource> stored = Resources(note);
  ASSERT_EQ(stored.size(), 3u) << ReadFile(note / "summary.txt");
  const std::string expected[][3] = {
      {"application/pdf", "700000", "Invoice.pdf"},
      {"image/jpeg", "1234", "Z\xC3\xBCrich.jpg"},
      {"application/octet-stream", "0", "last.final.txt"},
  };
  const std::string bodies[] = {pdf, jpeg, ""};
  std::string media;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i].mime, expected[i][0]);
    EXPECT_EQ(stored[i].size, expected[i][1]);
    EXPECT_EQ(stored[i].fileName, expected[i][2]);
    // Compared as a plain condition so that a mismatch does not print 700000 bytes of binary data.
    EXPECT_TRUE(ReadFile(note / "resources" / stored[i].storedName) == bodies[i]);
    media += "<en-media type=\"" + stored[i].mime + "\" hash=\"" + stored[i].hash + "\"/>";
  }
  EXPECT_EQ(stored[2].hash, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(ReadFile(note / "content.enml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
            "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note>Uploaded from  Evernote plugin: "
            "<br/>" +
                media + "</en-note>");
}

TEST_F(SendDocumentTest, TwoSendsInARowEachUploadOnlyTheirOwnFiles) {
  StandIn standIn;
  Configure(standIn.Base());
  EXPECT_EQ(Send(Job({{Scan("a.pdf", "first job"), "a.pdf"}})), 0);
  EXPECT_EQ(Send(Job({{Scan("b.png", "second job"), "b.png"}, {Scan("c.png", "too"), "c.png"}})),
            0);
  // Directory order is not fixed, hence the unordered match. It has to be an ASSERT, because the
  // lines below read both folders.
  ASSERT_THAT(standIn.StoredNotes(), ::testing::UnorderedElementsAre("0001", "0002"));
  ASSERT_EQ(Resources(standIn.NoteDir(1)).size(), 1u);
  EXPECT_EQ(Resources(standIn.NoteDir(1))[0].fileName, "a.pdf");
  const auto second = Resources(standIn.NoteDir(2));
  // Had the first job's file stayed in the queue, the second note would hold three resources.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].fileName, "b.png");
  EXPECT_EQ(second[1].fileName, "c.png");
  EXPECT_THAT(messages_->shown, IsEmpty());
}

// A TCP port on loopback that listens and records whether anyone came.
class ListeningPort {
 public:
  ListeningPort() {
    // Non-blocking, so that accept in SomeoneConnected returns at once when nobody came instead of
    // hanging the test.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port is left at zero, which lets the system choose a free one; getsockname reads it back
    // after the bind.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    // From here on the system completes connections by itself and keeps them waiting. A client
    // that came and left during a send is still found by a later accept.
    EXPECT_EQ(::listen(fd_, 8), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ListeningPort() { ::close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Takes one waiting connection off the queue, so a second call reports the next one, not the
  // same one again.
  bool SomeoneConnected() {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client >= 0) {
      ::close(client);
      return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(SendDocumentTest, WithoutSignInNothingGoesOutAndNothingIsShown) {
  ListeningPort service;
  Configure(service.Url());
  // Has to follow Configure, which fills in the token.
  state_.app.AuthenticationToken.clear();
  EXPECT_EQ(Send(Job({{Scan("a.pdf", "x"), "a.pdf"}})), 1);
  EXPECT_TRUE(state_.app.Queue.empty());
  EXPECT_THAT(messages_->shown, IsEmpty());
  EXPECT_FALSE(service.SomeoneConnected());

  // A job that queued nothing ends the same way, also when signed in.
  state_.app.AuthenticationToken = Ascii(kToken);
  EXPECT_EQ(Send(u"<Job></Job>"), 1);
  EXPECT_THAT(messages_->shown, IsEmpty());
  EXPECT_FALSE(service.SomeoneConnected());
}

TEST_F(SendDocumentTest, TheBuiltPluginWithoutSignInSendsNothing) {
  ListeningPort service;
  // Set just for the time the plug-in is being loaded and removed right after, so later tests in
  // this process and the children they start do not see the address.
  setenv("QUILLBOX_SERVICE_URL", service.Url().c_str(), 1);
  test::LoadedPlugin plugin;
  unsetenv("QUILLBOX_SERVICE_URL");
  ASSERT_TRUE(plugin.Loaded());
  plugin.Initialize(0, 0);
  const WideString job = Job({{Scan("a.pdf", "x"), "a.pdf"}});
  ::testing::internal::CaptureStderr();
  // The test main selects console messages, which go to standard error. Capturing around this one
  // call shows whether the send reported anything, apart from what loading may print.
  const int32_t result = plugin.SendDocument(job.c_str(), nullptr, 0);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, "");
  EXPECT_FALSE(service.SomeoneConnected());
}

TEST_F(SendDocumentTest, AnUnreachableServiceShowsTheMessageOnce) {
  std::string url;
  {
    // Leaving the block closes the socket, so the URL names a port that was free a moment ago and
    // now has no listener. The connection is refused without waiting for a time-out.
    ListeningPort closed;
    url = closed.Url();
  }
  Configure(url);
  EXPECT_EQ(Send(Job({{Scan("a.pdf", "x"), "a.pdf"}})), 1);
  EXPECT_TRUE(state_.app.Queue.empty());
  EXPECT_THAT(messages_->shown, ElementsAre(kUploadFailed));
}

TEST_F(SendDocumentTest, ARefusedTokenEndsQuietly) {
  // Unlike the other service failures tested here, an expired sign-in gives 1 with no message box.
  StandIn standIn({"--knob", "getNoteStoreUrl=auth-expired"});
  Configure(standIn.Base());
  EXPECT_EQ(Send(Job({{Scan("a.pdf", "x"), "a.pdf"}})), 1);
  EXPECT_TRUE(state_.app.Queue.empty());
  EXPECT_THAT(messages_->shown, IsEmpty());
  EXPECT_THAT(standIn.StoredNotes(), IsEmpty());
}

TEST_F(SendDocumentTest, AnHttpsNoteStoreIsReachedWithTlsAtItsOwnPort) {
  // The user store speaks plain HTTP and names a note store that only
  // speaks TLS, on a port of its own.
  StandIn secure({"--tls"});
  ASSERT_THAT(secure.Base(), ::testing::StartsWith("https://127.0.0.1:"));
  StandIn plain({"--note-store-url", secure.Base() + "/shard/s1/notestore"});
  Configure(plain.Base(), secure.CertFile().string());
  EXPECT_EQ(Send(Job({{Scan("a.pdf", "over TLS"), "a.pdf"}})), 0);
  EXPECT_THAT(messages_->shown, IsEmpty());
  EXPECT_THAT(secure.StoredNotes(), ElementsAre("0001"));
  // Together with the line above this shows the note went to the store the service named, not back
  // to the address in the configuration.
  EXPECT_THAT(plain.StoredNotes(), IsEmpty());

  // Without trusting its certificate, the note store is not spoken to.
  Configure(plain.Base());
  EXPECT_EQ(Send(Job({{Scan("b.pdf", "untrusted"), "b.pdf"}})), 1);
  EXPECT_THAT(messages_->shown, ElementsAre(kUploadFailed));
  EXPECT_THAT(secure.StoredNotes(), ElementsAre("0001"));
}

TEST_F(SendDocumentTest, ANoteTheServiceDoesNotConfirmFailsWithTheMessage) {
  for (const char* knob : {"createNote=reject", "createNote=system-error", "createNote=http-500",
                           "createNote=close", "createNote=hang", "listNotebooks=http-500"}) {
    SCOPED_TRACE(knob);
    StandIn standIn({"--knob", knob});
    Configure(standIn.Base(), "", 2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(Job({{Scan("a.pdf", "x"), "a.pdf"}})), 1);
    // A hang ends by the stall time-out (2 s), long before the stand-in
    // would let go (20 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(state_.app.Queue.empty());
    EXPECT_THAT(messages_->shown, ElementsAre(kUploadFailed));
    EXPECT_THAT(standIn.StoredNotes(), IsEmpty());
  }
}

// A file is opened twice: once for its digest and once to be sent. The first cases fail at the
// first opening, the later ones change the file at or after the second. The expected result is the
// same for all: no note, one message, an empty queue.
TEST_F(SendDocumentTest, AFileThatCannotBeSentWholeAndUnchangedSendsNothing) {
  // Two MiB, so that a cut at 1 MiB falls inside the body.
  const std::string body = Pattern(2 * 1024 * 1024, 3);
  const struct {
    const char* name;
    std::function<void(const fs::path&, FileSystemDouble&)> prepare;
  } kCases[] = {
      {"missing", [](const fs::path& path, FileSystemDouble&) { fs::remove(path); }},
      {"a folder",
       [](const fs::path& path, FileSystemDouble&) {
         fs::remove(path);
         fs::create_directory(path);
       }},
      {"unreadable",
       [](const fs::path& path, FileSystemDouble& files) {
         files.SetFaults(FromUtf8(path.string()), {{.refuseOpen = true}});
       }},
      // Mode 000 on the real file system; as root it stays readable, so
      // there the open is refused as the system would refuse it for others.
      {"mode 000",
       [](const fs::path& path, FileSystemDouble& files) {
         fs::permissions(path, fs::perms::none);
         if (::geteuid() == 0) {
           files.SetFaults(FromUtf8(path.string()), {{.refuseOpen = true}});
         }
       }},
      // Opening a FIFO for reading waits for a writer; the send must not.
      {"a FIFO",
       [](const fs::path& path, FileSystemDouble&) {
         // mkfifo fails when the name is taken, so the regular file goes first. The ASSERT leaves
         // only this lambda, not the test.
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
      // Sparse: its size does not fit the note's 32-bit resource size.
      {"larger than 4 GiB",
       [](const fs::path& path, FileSystemDouble&) {
         // The size is 4294967312 bytes; cut to 32 bits it would be 16 and look like a small file,
         // so the check must be made on the full size.
         fs::resize_file(path, (std::uint64_t{1} << 32) + 16);
       }},
      {"deleted after its digest",
       [](const fs::path& path, FileSystemDouble& files) {
         // The hook runs before an opening and is told how many came before it: 0 for the digest,
         // 1 for the send. The path is captured by value because the hook is called after this
         // lambda has returned.
         files.beforeOpen = [path](WideView, int openedBefore) {
           if (openedBefore == 1) {
             fs::remove(path);
           }
         };
       }},
      {"grown before the send",
       [](const fs::path& path, FileSystemDouble& files) {
         files.beforeOpen = [path](WideView, int openedBefore) {
           if (openedBefore == 1) {
             // Adds four bytes, so the size no longer matches the one the digest was taken for.
             std::ofstream(path, std::ios::binary | std::ios::app) << "more";
           }
         };
       }},
      {"rewritten before the send, same size",
       [&body](const fs::path& path, FileSystemDouble& files) {
         files.beforeOpen = [path, &body](WideView, int openedBefore) {
           if (openedBefore == 1) {
             std::string other = body;
             // Flips one bit, so the size stays the same and cannot give the change away.
             other[1000] ^= 1;
             std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
             // Moves the time on by two seconds, so the rewrite shows even where the file system
             // keeps coarse time stamps.
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
           }
         };
       }},
      {"written to while it is sent",
       [](const fs::path& path, FileSystemDouble& files) {
         // The entries apply to the openings in turn: the empty first one lets the digest pass,
         // the second spoils the send.
         files.SetFaults(FromUtf8(path.string()), {{}, {.changesAfterFirstRead = true}});
       }},
      {"shorter when it is sent",
       [](const fs::path& path, FileSystemDouble& files) {
         files.SetFaults(FromUtf8(path.string()), {{}, {.endsAfter = 1024 * 1024}});
       }},
  };
  // Shared by all the cases, so a note that one of them let through would also fail the cases
  // after it.
  StandIn standIn;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Configure(standIn.Base());
    // Clears the faults and the beforeOpen hook of the case before.
    files_ = FileSystemDouble();
    // A sound file ahead of the bad one: the note must fail as a whole, not go out with the part
    // that could be read.
    const fs::path first = Scan("first.pdf", "fine");
    // The case's name in the file name gives every case a path of its own. Otherwise this write
    // would meet the folder or the FIFO an earlier case left behind.
    const fs::path scan = Scan(std::string("scan ") + c.name + ".pdf", body);
    c.prepare(scan, files_);
    EXPECT_EQ(Send(Job({{first, "first.pdf"}, {scan, "scan.pdf"}})), 1);
    EXPECT_TRUE(state_.app.Queue.empty());
    EXPECT_THAT(messages_->shown, ElementsAre(kUploadFailed));
    EXPECT_THAT(standIn.StoredNotes(), IsEmpty());
  }

  // The same stand-in takes the next job whole.
  Configure(standIn.Base());
  files_ = FileSystemDouble();
  EXPECT_EQ(Send(Job({{Scan("after.pdf", body), "after.pdf"}})), 0);
  // The number is still the first one, so none of the failed sends left a note behind.
  EXPECT_THAT(standIn.StoredNotes(), ElementsAre("0001"));
}

// A folder the job names that cannot be made (the disk is full) is left
// out, as any failure to make one is: the files still go, whole.
TEST_F(SendDocumentTest, AFullDiskWhileTheFoldersAreMadeStillSendsTheFiles) {
  StandIn standIn;
  Configure(standIn.Base());
  const TempDir base;
  state_.settings.Destination.SetProperty(u"RemoteFolder", FromUtf8(base.Path().string()));
  // Affects just the calls made through the double; the base folder and the scan are written
  // directly and succeed.
  files_.diskFull = true;
  const fs::path scan = Scan("a.pdf", "while the disk is full");
  const WideString job =
      u"<Job><Folder DestinationName=\"Inbox\"><Folder DestinationName=\"2024\">"
      u"<File LocalPathName=\"" +
      FromUtf8(scan.string()) + u"\" DestinationFileName=\"a.pdf\"/></Folder></Folder></Job>";
  EXPECT_EQ(Send(job), 0);
  EXPECT_TRUE(state_.app.Queue.empty());
  EXPECT_THAT(messages_->shown, IsEmpty());
  // Shows that the full disk really stopped the folder, so the send did succeed in spite of it.
  EXPECT_FALSE(fs::exists(base.Path() / "Inbox"));
  ASSERT_THAT(standIn.StoredNotes(), ElementsAre("0001"));
  EXPECT_EQ(
      ReadFile(standIn.NoteDir(1) / "resources" / Resources(standIn.NoteDir(1))[0].storedName),
      "while the disk is full");
}

}  // namespace
}  // namespace quillbox
