// The Evernote calls over the real HTTP transfer: what goes on the wire
// (captured by a small server on loopback), and the whole road against the
// local stand-in service, with its failure knobs and over TLS.
#include <httplib.h>
#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <thrift/transport/TTransportException.h>

#include "evernote/service_calls.h"
#include "evernote/wire_support.h"
#include "platform/build_defaults.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillbox::evernote {
namespace {

using apache::thrift::transport::TTransportException;
using quillbox::test::ChildProcess;
using quillbox::test::Hex;
using quillbox::test::MessageHeader;
using quillbox::test::TempDir;
using quillbox::test::ToHex;

constexpr const char* kToken = "S=s1:U=1:E=1:C=1:P=1:A=quilltest:V=2:H=evernotetest";

// Gives the 16 raw bytes of the digest, as the resource's hash field holds them; the ENML needs
// the same digest as hex text.
std::string Md5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string HexText(const std::string& bytes) {
  std::string hex = ToHex(bytes);
  // ToHex separates the bytes with spaces, which the hash attribute must not contain.
  std::erase(hex, ' ');
  return hex;
}

struct FileSpec {
  std::string fileName;
  std::string mime;
  std::string body;
};

// A note as the upload builds it: one resource per file, and ENML naming
// each by its MD5 digest and MIME type.
Note MakeNote(const std::string& title, const std::vector<FileSpec>& files) {
  Note note;
  note.title = title;
  note.isset.title = true;
  std::string enml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>";
  for (const FileSpec& file : files) {
    Resource resource;
    resource.data.body = file.body;
    // This digest and the one in the en-media tag below come from the same bytes and have to
    // agree, because the tag refers to its resource by hash. A test that wants a mismatch changes
    // the field afterwards.
    resource.data.bodyHash = Md5(file.body);
    resource.data.size = static_cast<int32_t>(file.body.size());
    // Each optional field is flagged as present along with its value, on every level: the data,
    // the attributes, the resource and finally the note.
    resource.data.isset.body = resource.data.isset.bodyHash = resource.data.isset.size = true;
    resource.mime = file.mime;
    resource.attributes.fileName = file.fileName;
    resource.attributes.isset.fileName = true;
    resource.isset.data = resource.isset.mime = resource.isset.attributes = true;
    note.resources.push_back(resource);
    enml += "<en-media type=\"" + file.mime + "\" hash=\"" + HexText(Md5(file.body)) + "\"/>";
  }
  note.content = enml + "</en-note>";
  // The resources are flagged even when there are no files, so such a note has a list that is
  // present but empty.
  note.isset.content = note.isset.resources = true;
  return note;
}

std::unique_ptr<http::Transfer> Transfer(const std::string& caFile = "", long stallSeconds = 10) {
  http::TransferSettings settings;
  settings.caFile = caFile;
  settings.connectTimeoutSeconds = 5;
  settings.stallTimeoutSeconds = stallSeconds;
  return http::MakeCurlTransfer(settings);
}

// Builds the same text as Outcome does for a failed transfer, so expectations need not spell out
// the numbers behind the kinds.
std::string TransferOutcome(http::TransferFailure failure) {
  return "transfer " + std::to_string(static_cast<int>(failure));
}

// How a call ended: "ok", "evernote <failure> <code>", "transfer <failure>"
// (no response), or "transport <type>".
std::string Outcome(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const EvernoteError& e) {
    return "evernote " + std::to_string(static_cast<int>(e.Failure())) + " " +
           std::to_string(e.ErrorCode());
  } catch (const TTransportException& e) {
    // A failed transfer is a transport exception too, so the kind is asked for first. Only where
    // there is none, as with a bad status, does the Thrift type say what happened.
    if (const auto failure = TransferFailureOf(e)) {
      return TransferOutcome(*failure);
    }
    return "transport " + std::to_string(static_cast<int>(e.getType()));
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

std::string EvernoteKind(ServiceFailure failure) {
  // The space at the end closes the number, so that as a prefix kind 1 would not also match a kind
  // 10.
  return "evernote " + std::to_string(static_cast<int>(failure)) + " ";
}

std::string EvernoteOutcome(ServiceFailure failure, int32_t code) {
  return EvernoteKind(failure) + std::to_string(code);
}

// The counterpart of Outcome's last transport case, for failures where a response did arrive.
std::string TransportOutcome(TTransportException::TTransportExceptionType type) {
  return "transport " + std::to_string(static_cast<int>(type));
}

// The stand-in on loopback, killed when the object goes away.
class StandIn {
 public:
  // Starts the service and waits up to 15 seconds for its first line of output, which is its base
  // address. If none comes, the address stays empty and nothing is thrown, so each test has to
  // check Base() before using it.
  explicit StandIn(std::vector<std::string> extraArgs = {}) {
    ChildProcess::Options options;
    // The service keeps its data in this object's own directory, so tests do not see each other's
    // notes. A hang lasts 3 seconds, long enough to outlast the 1-second stall limit of the knob
    // test.
    options.args = {QUILLBOX_STANDIN_PATH, "--data", dir_.Path().string(), "--token", kToken,
                    "--hang-seconds",      "3"};
    // Extra arguments go after the fixed ones; the TLS test adds its switch this way.
    options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
    options.setEnv["QUILLBOX_CONSUMER_KEY"] = "quilltest";
    options.setEnv["QUILLBOX_CONSUMER_SECRET"] = "evernote-test-secret";
    child_ = std::make_unique<ChildProcess>(options);
    if (auto line = child_->ReadLine(std::chrono::seconds(15))) {
      base_ = *line;
    }
  }

  const std::string& Base() const { return base_; }
  // Lies in the data directory handed to the service, so it is only of use once the service has
  // started with TLS.
  std::filesystem::path CertFile() const { return dir_.Path() / "cert.pem"; }

  // Sets one of its knobs through its control endpoint.
  void Knob(http::Transfer& transfer, const std::string& call, const std::string& value) {
    // The knob stays as set until it is changed again, so tests put it back to ok. A failed check
    // here ends only this helper, and the test goes on.
    http::Request request;
    request.method = "POST";
    request.url = base_ + "/_standin/knob?" + call + "=" + value;
    ASSERT_EQ(transfer.Perform(request).status, 200) << call << "=" << value;
  }

  std::string StoredNotes(http::Transfer& transfer) {
    // Goes through the caller's transfer, so over TLS that transfer must trust the certificate.
    http::Request request;
    request.url = base_ + "/_standin/notes";
    return transfer.Perform(request).body;
  }

 private:
  // Declared before the process on purpose: members are destroyed in reverse order, so the process
  // is gone before its directory is removed.
  TempDir dir_;
  std::unique_ptr<ChildProcess> child_;
  std::string base_;
};

TEST(EvernoteWire, TheRequestOnTheWireIsOnePostWithTheThriftHeaders) {
  struct Seen {
    std::string method, path, version, host, contentType, contentLength, accept, userAgent, body;
  };
  // The handlers run on the server's threads and the checks on the test's thread, so both sides
  // take this lock around the list.
  std::mutex mutex;
  std::vector<Seen> seen;
  httplib::Server server;
  const auto record = [&](const httplib::Request& req, httplib::Response& res,
                          const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back({req.method, req.path, req.version, req.get_header_value("Host"),
                    req.get_header_value("Content-Type"), req.get_header_value("Content-Length"),
                    req.get_header_value("Accept"), req.get_header_value("User-Agent"), req.body});
    res.set_content(reply, "application/x-thrift");
  };
  // Binding comes before the thread starts, because the port is needed for the addresses. The
  // check belongs here too: leaving the test after the thread has started would need the guard
  // below.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  server.Post("/edam/user", [&](const httplib::Request& req, httplib::Response& res) {
    // The length 15 is hex for the 21 characters of the URL.
    record(
        req, res,
        MessageHeader("getNoteStoreUrl", 2) + Hex("0b 0000 00000015 'http://x/notes/store2' 00"));
  });
  server.Post("/notes/store2", [&](const httplib::Request& req, httplib::Response& res) {
    record(req, res, MessageHeader("createNote", 2) + Hex("0c 0000 00 00"));
  });
  std::thread thread([&] { server.listen_after_bind(); });
  // Stops the server and joins its thread on every way out, including a failed assertion;
  // destroying a thread that is still joinable would end the whole program. It is declared after
  // the server and the thread, so it runs while both still exist.
  struct Stop {
    httplib::Server& server;
    std::thread& thread;
    ~Stop() {
      server.stop();
      thread.join();
    }
  } stop{server, thread};

  // Created after the guard and therefore destroyed before it, so the client is gone by the time
  // the server is stopped.
  auto transfer = Transfer();
  const ServiceConnection user = OpenServiceConnection(*transfer, base + "/edam/user");
  EXPECT_EQ(GetNoteStoreUrl(user, "T"), u"http://x/notes/store2");
  // The host in the returned URL is made up, so the second connection uses the local server with
  // the same path.
  const ServiceConnection store = OpenServiceConnection(*transfer, base + "/notes/store2");
  EXPECT_EQ(Outcome([&] { SendCreateNote(store, "T", Note()); }), "ok");

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(seen.size(), 2u);
  // The second body shows a note with nothing set: the struct in field 2 is opened and closed at
  // once, 0c 0002 00.
  const std::string bodies[] = {
      "80010001 0000000f 'getNoteStoreUrl' 00000000 | 0b 0001 00000001 'T' 00",
      "80010001 0000000a 'createNote' 00000000 | 0b 0001 00000001 'T' | 0c 0002 00 | 00",
  };
  const char* paths[] = {"/edam/user", "/notes/store2"};
  for (std::size_t i = 0; i < 2; ++i) {
    const Seen& s = seen[i];
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.path, paths[i]);
    EXPECT_EQ(s.version, "HTTP/1.1");
    EXPECT_EQ(s.host, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(s.contentType, "application/x-thrift");
    EXPECT_EQ(s.accept, "application/x-thrift");
    EXPECT_EQ(s.userAgent, std::string("Quillbox/") + platform::kVersion);
    // The length is announced and matches what arrived, so the body goes out in one piece of known
    // size.
    EXPECT_EQ(s.contentLength, std::to_string(s.body.size()));
    EXPECT_EQ(ToHex(s.body), ToHex(Hex(bodies[i])));
  }
}

TEST(EvernoteStandIn, TheUploadRoadStoresTheNote) {
  StandIn standIn;
  ASSERT_FALSE(standIn.Base().empty()) << "the stand-in did not start";
  auto transfer = Transfer();

  const ServiceConnection user = OpenServiceConnection(*transfer, standIn.Base() + "/edam/user");
  const WideString noteStoreUrl = GetNoteStoreUrl(user, kToken);
  // The address of the note store is built on the address the service runs at, including its port,
  // so it can be followed directly.
  EXPECT_EQ(noteStoreUrl, Ascii(standIn.Base() + "/shard/s1/notestore"));

  // The following calls use the address from the reply and not one put together by the test, so a
  // wrong answer would show here.
  const ServiceConnection store = OpenServiceConnection(*transfer, NarrowLowBytes(noteStoreUrl));
  std::vector<Notebook> notebooks;
  ListNotebooks(kToken, notebooks, store);
  ASSERT_EQ(notebooks.size(), 2u);
  // The flags add up as 0 or 1 each, so a sum of 1 means that exactly one of the two is the
  // default, whichever it is.
  EXPECT_EQ(notebooks[0].defaultNotebook + notebooks[1].defaultNotebook, 1);
  for (const Notebook& notebook : notebooks) {
    EXPECT_TRUE(notebook.isset.guid);
    EXPECT_FALSE(notebook.name.empty());
  }

  // Two notes one after another on the same connection.
  SendCreateNote(
      store, kToken,
      MakeNote("Scan one", {{"page 1.pdf", "application/pdf", "%PDF-1.4 one"},
                            {"page 2.png", "image/png", std::string("\x89PNG\0\1", 6)}}));
  SendCreateNote(store, kToken, MakeNote("Scan two", {{"a.txt", "text/plain", "text"}}));
  // Asking the service itself shows that the notes were stored, not just that the calls returned.
  const std::string stored = standIn.StoredNotes(*transfer);
  EXPECT_THAT(stored, ::testing::HasSubstr("Scan one"));
  EXPECT_THAT(stored, ::testing::HasSubstr("Scan two"));
}

TEST(EvernoteStandIn, ANoteTheServiceRefusesIsNeverTakenAsSent) {
  StandIn standIn;
  ASSERT_FALSE(standIn.Base().empty()) << "the stand-in did not start";
  auto transfer = Transfer();
  const ServiceConnection store =
      OpenServiceConnection(*transfer, standIn.Base() + "/shard/s1/notestore");

  Note badHash = MakeNote("Bad hash", {{"a.pdf", "application/pdf", "body"}});
  // Only the hash field is changed; the size and the hash in the ENML still fit the file, so the
  // refusal can only come from this mismatch.
  badHash.resources[0].data.bodyHash = Md5("another body");
  EXPECT_THAT(Outcome([&] { SendCreateNote(store, kToken, badHash); }),
              ::testing::StartsWith(EvernoteKind(ServiceFailure::kUserException)));
  EXPECT_EQ(Outcome([&] { SendCreateNote(store, "not-a-token", MakeNote("x", {})); }),
            EvernoteOutcome(ServiceFailure::kUserException, 8));
  // Besides reporting the error, the service must not have kept the note.
  EXPECT_THAT(standIn.StoredNotes(*transfer), ::testing::Not(::testing::HasSubstr("Bad hash")));

  // The other two calls answer a bad token with nothing: no URL, no
  // notebooks, no exception.
  const ServiceConnection user = OpenServiceConnection(*transfer, standIn.Base() + "/edam/user");
  EXPECT_EQ(GetNoteStoreUrl(user, "not-a-token"), u"");
  std::vector<Notebook> notebooks;
  // The list is empty before this call as well, so what is checked is that nothing is added and
  // nothing is thrown.
  ListNotebooks("not-a-token", notebooks, store);
  EXPECT_TRUE(notebooks.empty());
}

TEST(EvernoteStandIn, KnobsShowInEachCall) {
  StandIn standIn;
  ASSERT_FALSE(standIn.Base().empty()) << "the stand-in did not start";
  // A short stall time-out, so the hanging service is given up quickly.
  auto transfer = Transfer("", 1);

  struct Call {
    // Serves as the name of the service's knob and as the key by which a case finds its call.
    const char* knob;
    std::function<std::string(const ServiceConnection&)> run;  // what came back
    std::string path;
  };
  const Call calls[] = {
      {"getNoteStoreUrl",
       [](const ServiceConnection& c) { return ToUtf8(GetNoteStoreUrl(c, kToken)); }, "/edam/user"},
      {"listNotebooks",
       [](const ServiceConnection& c) {
         std::vector<Notebook> notebooks;
         ListNotebooks(kToken, notebooks, c);
         return std::to_string(notebooks.size()) + " notebooks";
       },
       "/shard/s1/notestore"},
      {"createNote",
       [](const ServiceConnection& c) {
         SendCreateNote(c, kToken, MakeNote("knob", {{"a.pdf", "application/pdf", "x"}}));
         return std::string("sent");
       },
       "/shard/s1/notestore"},
  };
  struct Case {
    const char* knob;
    const char* value;
    std::string outcome;  // "returned: <what came back>" or Outcome()'s text
  };
  // A bad status has no Thrift type of its own and comes out as UNKNOWN.
  const std::string badStatus = TransportOutcome(TTransportException::UNKNOWN);
  // The same service error looks different in each call: the URL comes back empty, the notebook
  // list has no entries, and only createNote throws. A bad status is an exception in all three.
  const Case cases[] = {
      {"getNoteStoreUrl", "ok", "returned: " + standIn.Base() + "/shard/s1/notestore"},
      {"getNoteStoreUrl", "auth-expired", "returned: "},
      {"getNoteStoreUrl", "reject", "returned: "},
      {"getNoteStoreUrl", "system-error", "returned: "},
      {"getNoteStoreUrl", "http-500", badStatus},
      {"listNotebooks", "ok", "returned: 2 notebooks"},
      {"listNotebooks", "auth-expired", "returned: 0 notebooks"},
      {"listNotebooks", "system-error", "returned: 0 notebooks"},
      {"listNotebooks", "http-500", badStatus},
      {"createNote", "ok", "returned: sent"},
      {"createNote", "auth-expired", EvernoteOutcome(ServiceFailure::kUserException, 9)},
      {"createNote", "reject", EvernoteOutcome(ServiceFailure::kUserException, 2)},
      {"createNote", "system-error", EvernoteKind(ServiceFailure::kSystemException) + "*"},
      {"createNote", "http-500", badStatus},
  };
  for (const Case& c : cases) {
    // The result is used without a check, so each case must name a knob that is in the list above.
    // The names are compared as strings, because comparing two char pointers would compare
    // addresses.
    const Call& call = *std::find_if(std::begin(calls), std::end(calls),
                                     [&](const Call& k) { return c.knob == std::string(k.knob); });
    standIn.Knob(*transfer, c.knob, c.value);
    // Filled in only when the call returns; after an exception it stays empty and the outcome text
    // says what happened.
    std::string returned;
    std::string outcome = Outcome(
        [&] { returned = call.run(OpenServiceConnection(*transfer, standIn.Base() + call.path)); });
    if (outcome == "ok") {
      outcome = "returned: " + returned;
    }
    // A trailing '*' stands for any error code the service chose.
    if (c.outcome.ends_with('*')) {
      // Cutting off the star leaves the kind and the space after it, so any code may follow but no
      // other kind.
      EXPECT_THAT(outcome, ::testing::StartsWith(c.outcome.substr(0, c.outcome.size() - 1)))
          << c.knob << "=" << c.value;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.knob << "=" << c.value;
    }
    // Put back after each case, so the next one starts with a service that behaves normally.
    standIn.Knob(*transfer, c.knob, "ok");
  }

  // A reply that breaks off, or never comes, fails each call, and the
  // caller can tell the two apart.
  for (const Call& call : calls) {
    // With close the connection ends before the reply is complete. With hang nothing arrives for 3
    // seconds, and the transfer gives up after 1.
    for (const auto& [value, expected] : {std::pair{"close", http::TransferFailure::kReply},
                                          std::pair{"hang", http::TransferFailure::kTimeout}}) {
      standIn.Knob(*transfer, call.knob, value);
      try {
        call.run(OpenServiceConnection(*transfer, standIn.Base() + call.path));
        ADD_FAILURE() << call.knob << "=" << value << " returned";
      } catch (const TTransportException& e) {
        // Both failures arrive as the same exception class, so the attached kind is what tells
        // them apart.
        EXPECT_EQ(TransferFailureOf(e), expected) << call.knob << "=" << value;
        // Code that knows only Thrift sees a stall as a time-out too.
        if (std::string(value) == "hang") {
          EXPECT_EQ(e.getType(), TTransportException::TIMED_OUT) << call.knob;
        }
      }
      // Sent through the transfer that has just failed, so this also needs it to work again after
      // a broken or timed-out exchange.
      standIn.Knob(*transfer, call.knob, "ok");
    }
  }
}

TEST(EvernoteStandIn, OverTlsTheCertificateIsChecked) {
  StandIn standIn({"--tls"});
  ASSERT_FALSE(standIn.Base().empty()) << "the stand-in did not start";
  // This has to stop the test on failure, because the step further down that makes the plain
  // address relies on the prefix being there.
  ASSERT_THAT(standIn.Base(), ::testing::StartsWith("https://"));

  // The certificate is self-signed, so the file itself serves as the trusted root. It is made anew
  // at each start, so the path is read only after the service is up.
  auto trusting = Transfer(standIn.CertFile().string());
  const ServiceConnection user = OpenServiceConnection(*trusting, standIn.Base() + "/edam/user");
  const WideString noteStoreUrl = GetNoteStoreUrl(user, kToken);
  ASSERT_EQ(noteStoreUrl, Ascii(standIn.Base() + "/shard/s1/notestore"));
  const ServiceConnection store = OpenServiceConnection(*trusting, NarrowLowBytes(noteStoreUrl));
  std::vector<Notebook> notebooks;
  ListNotebooks(kToken, notebooks, store);
  EXPECT_EQ(notebooks.size(), 2u);
  SendCreateNote(store, kToken, MakeNote("Over TLS", {{"a.pdf", "application/pdf", "secret"}}));
  // The trusting transfer is needed here too, since the control address is served over the same
  // TLS port.
  EXPECT_THAT(standIn.StoredNotes(*trusting), ::testing::HasSubstr("Over TLS"));

  // Without its certificate the service is not trusted, which the caller
  // sees as a TLS failure; and its address with plain http does not reach
  // it either.
  auto untrusting = Transfer();
  // The address and the call are the same as before and only the trust differs, so the failure
  // must come from checking the certificate.
  EXPECT_EQ(Outcome([&] {
              GetNoteStoreUrl(OpenServiceConnection(*untrusting, standIn.Base() + "/edam/user"),
                              kToken);
            }),
            TransferOutcome(http::TransferFailure::kTls));
  std::string plain = standIn.Base();
  // Replaces the five letters of https with http and keeps the rest, so the host and port still
  // point at the TLS service.
  plain.replace(0, 5, "http");
  // Only the prefix is compared: the transfer must fail, but which kind of failure results from
  // plain HTTP on a TLS port is left open.
  EXPECT_THAT(Outcome([&] {
                GetNoteStoreUrl(OpenServiceConnection(*trusting, plain + "/edam/user"), kToken);
              }),
              ::testing::StartsWith("transfer "));
}

}  // namespace
}  // namespace quillbox::evernote
