// The three Evernote calls over a fake HTTP transfer: the request each one
// sends, and what each makes of the service's replies, the malformed and
// hostile ones included.
#include "evernote/service_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "evernote/wire_support.h"

namespace quillbox::evernote {
namespace {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;
using quillbox::test::FakeTransfer;
using quillbox::test::Hex;
using quillbox::test::MessageHeader;
using quillbox::test::ToHex;

// These are the message types of the Thrift protocol, which travel in the low byte of the header's
// first word: a reply starts with 80010002, an exception with 80010003.
constexpr int kReply = 2;
constexpr int kException = 3;
constexpr const char* kUserStoreUrl = "https://www.evernote.test/edam/user";
// The last part is the word that the error tests search for in messages, to show that the token
// does not leak into them.
constexpr const char* kToken = "S=s1:U=1:E=2:C=3:P=1:A=app:V=2:H=secret";

// A TApplicationException body: message "oops", type INTERNAL_ERROR (6).
constexpr const char* kApplicationExceptionBody = "0b 0001 00000004 'oops' 08 0002 00000006 00";

// The kind of exception a call ended with, "ok" when it returned.
std::string Outcome(const std::function<void()>& call) {
  // The order of the handlers matters. The transport, protocol and application exceptions derive
  // from TException, and that derives from std::exception, so the special ones have to come first
  // or they would all be reported under the general name.
  try {
    call();
    return "ok";
  } catch (const TTransportException&) {
    return "transport";
  } catch (const TProtocolException&) {
    return "protocol";
  } catch (const apache::thrift::TApplicationException&) {
    return "application";
  } catch (const apache::thrift::TException&) {
    return "thrift";
  } catch (const EvernoteError&) {
    return "evernote";
  } catch (const std::exception& e) {
    return std::string("unexpected: ") + e.what();
  }
}

// Gives each test a fresh fake transfer. The helpers queue one reply, open a connection on that
// transfer and make one call, so replies are used in the order they were queued and the sent
// requests gather in the fake, where the tests look at them.
class ServiceCallsTest : public ::testing::Test {
 protected:
  ServiceConnection Connect(const std::string& url = kUserStoreUrl) {
    return OpenServiceConnection(transfer_, url);
  }

  // The reply is queued before the call, which sends and reads in one go. Exceptions pass through
  // to the test.
  WideString NoteStoreUrlFrom(const std::string& reply) {
    transfer_.Reply(200, reply);
    return GetNoteStoreUrl(Connect(), kToken);
  }

  std::vector<Notebook> NotebooksFrom(const std::string& reply) {
    transfer_.Reply(200, reply);
    // The blank entry makes the check count: a call that left the list alone would give a size of
    // 1, and the tests for an empty list would fail.
    std::vector<Notebook> notebooks(1);  // emptied by the call
    ListNotebooks(kToken, notebooks, Connect());
    return notebooks;
  }

  void CreateNoteWith(long status, const std::string& reply) {
    transfer_.Reply(status, reply);
    Note note;
    note.title = "x";
    // An optional Thrift field has a flag beside its value that says whether it is present, so
    // both are set.
    note.isset.title = true;
    SendCreateNote(Connect(), kToken, note);
  }

  std::string LastBody() const { return FakeTransfer::BodyBytes(transfer_.Requests().back()); }

  FakeTransfer transfer_;
};

TEST_F(ServiceCallsTest, EachCallSendsItsMessageWithTheToken) {
  // The replies are queued in the order of the calls below. A result without fields is enough for
  // the first two calls, but createNote needs a note in field 0, even an empty one: 0c 0000 opens
  // the struct, the first 00 ends the note and the second ends the result.
  transfer_.Reply(200, MessageHeader("getNoteStoreUrl", kReply) + Hex("00"));
  transfer_.Reply(200, MessageHeader("listNotebooks", kReply) + Hex("00"));
  transfer_.Reply(200, MessageHeader("createNote", kReply) + Hex("0c 0000 00 00"));
  // One connection serves all three calls, so this also shows that a finished call leaves nothing
  // behind that would spoil the next request.
  const ServiceConnection connection = Connect();
  GetNoteStoreUrl(connection, "T");
  std::vector<Notebook> notebooks;
  ListNotebooks("T", notebooks, connection);
  Note note;
  note.title = "x";
  note.isset.title = true;
  SendCreateNote(connection, "T", note);

  ASSERT_EQ(transfer_.Requests().size(), 3u);
  // In the first message 80010001 is the protocol version with message type 1, a call; 0000000f is
  // the length of the 15-letter name, and the sequence id is 0. The arguments follow: 0b 0001 is a
  // string in field 1, one byte long, and 00 ends them. createNote adds its note as a struct in
  // field 2, with the title as a string in the note's own field 2.
  const std::string expected[] = {
      "80010001 0000000f 'getNoteStoreUrl' 00000000 | 0b 0001 00000001 'T' 00",
      "80010001 0000000d 'listNotebooks' 00000000 | 0b 0001 00000001 'T' 00",
      "80010001 0000000a 'createNote' 00000000 | 0b 0001 00000001 'T'"
      "| 0c 0002 0b 0002 00000001 'x' 00 | 00",
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const http::Request& request = transfer_.Requests()[i];
    // Both sides are turned into hex, so a mismatch prints readable text. The spaces and bars in
    // the expected strings only separate the parts and add no bytes.
    EXPECT_EQ(ToHex(FakeTransfer::BodyBytes(request)), ToHex(Hex(expected[i])));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, kUserStoreUrl);
  }
}

TEST_F(ServiceCallsTest, TheEndpointIsTheUrlAsGivenWithItsSchemeAndPort) {
  // The odd ones check that the address is passed on letter for letter: the scheme in capitals is
  // not lowered, and the IPv6 brackets, port and query are kept.
  for (const char* url :
       {"https://127.0.0.1:8443/shard/s1/notestore", "http://127.0.0.1:8080/edam/user",
        "https://www.evernote.test/shard/s1/notestore", "HTTPS://[::1]:444/ns?x=1"}) {
    transfer_.Reply(200, MessageHeader("getNoteStoreUrl", kReply) + Hex("00"));
    GetNoteStoreUrl(Connect(url), kToken);
    EXPECT_EQ(transfer_.Requests().back().url, url);
  }
}

TEST_F(ServiceCallsTest, AnAddressThatIsNotHttpIsRefusedBeforeAnythingIsSent) {
  // Between them these lack an address, a usable scheme or a host, or carry a user name and
  // password, which is refused too.
  for (const char* url : {"", "ftp://h/x", "www.evernote.com/edam/user", "file:///etc/passwd",
                          "https://", "http://user:pw@h/x"}) {
    try {
      // Only the connection is opened here, with no call made, so the refusal has to come from
      // opening it.
      Connect(url);
      ADD_FAILURE() << "accepted: " << url;
    } catch (const TTransportException& e) {
      EXPECT_EQ(e.getType(), TTransportException::BAD_ARGS) << url;
    }
  }
  EXPECT_TRUE(transfer_.Requests().empty());
}

TEST_F(ServiceCallsTest, GetNoteStoreUrlReplies) {
  // Field 0 of a result holds the return value. The two 0b have different meanings: the first is
  // the type string, the one in the length is the 11 characters of the URL.
  const std::string url = "0b 0000 0000000b 'http://h/ns'";
  struct Case {
    const char* what;
    std::string reply;
    std::u16string expected;
  };
  // Exceptions declared by the service arrive in fields 1 and 2 and do not surface here: the URL
  // is just empty, unless one follows in the same reply, as in the fourth case. The method name
  // and the sequence id are not compared with the request. Bytes become characters one by one,
  // without UTF-8 decoding, so 68 e9 gives h and U+00E9.
  const Case cases[] = {
      {"the URL", MessageHeader("getNoteStoreUrl", kReply) + Hex(url + "00"), u"http://h/ns"},
      {"bytes above 7f widen one for one",
       MessageHeader("getNoteStoreUrl", kReply) + Hex("0b 0000 00000002 68 e9 00"), u"h\u00e9"},
      {"user exception with code and parameter",
       MessageHeader("getNoteStoreUrl", kReply) +
           Hex("0c 0001 | 08 0001 00000009 0b 0002 00000005 'token' 00 | 00"),
       u""},
      {"system exception, then the URL",
       MessageHeader("getNoteStoreUrl", kReply) +
           Hex("0c 0002 | 08 0001 00000001 0b 0002 00000001 'm' 00 |" + url + "00"),
       u"http://h/ns"},
      {"other method name and sequence id",
       MessageHeader("somethingElse", kReply, 77) + Hex(url + "00"), u"http://h/ns"},
      {"exception message",
       MessageHeader("getNoteStoreUrl", kException) + Hex(kApplicationExceptionBody), u""},
      {"field 0 of another type",
       MessageHeader("getNoteStoreUrl", kReply) + Hex("08 0000 00000001 00"), u""},
      {"no field at all", MessageHeader("getNoteStoreUrl", kReply) + Hex("00"), u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoteStoreUrlFrom(c.reply), c.expected) << c.what;
  }
}

// The error code is a required field of this exception. With it the call above returned an empty
// URL; without it the reply itself counts as malformed and the call throws.
TEST_F(ServiceCallsTest, GetNoteStoreUrlUserExceptionWithoutErrorCodeIsInvalidData) {
  // The second has its code in field 1 as a string, which does not count.
  for (const char* body : {"0c 0001 | 0b 0002 00000001 'p' 00 | 00",
                           "0c 0001 | 0b 0001 00000001 '9' 00 | 00", "0c 0001 | 00 | 00"}) {
    try {
      // The result is not used, because returning at all is the failure here.
      NoteStoreUrlFrom(MessageHeader("getNoteStoreUrl", kReply) + Hex(body));
      ADD_FAILURE() << "accepted: " << body;
    } catch (const TProtocolException& e) {
      EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA) << body;
    }
  }
}

TEST_F(ServiceCallsTest, ListNotebooksReplies) {
  // 0f 0000 is a list in field 0, 0c its element type struct, and 00000002 the count. In the first
  // notebook, 02 0006 01 is a boolean in field 6 with the value true; the second notebook ends
  // without that field.
  const std::vector<Notebook> two =
      NotebooksFrom(MessageHeader("listNotebooks", kReply) +
                    Hex("0f 0000 0c 00000002"
                        "| 0b 0001 00000002 'n1' 0b 0002 00000001 'A' 02 0006 01 00"
                        "| 0b 0001 00000002 'n2' 0b 0002 00000001 'B' 00"
                        "| 00"));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].guid, "n1");
  EXPECT_EQ(two[0].name, "A");
  EXPECT_TRUE(two[0].defaultNotebook);
  EXPECT_EQ(two[1].guid, "n2");
  EXPECT_EQ(two[1].name, "B");
  // This checks the presence flag and not the value, because the field was absent from the reply
  // rather than sent as false.
  EXPECT_FALSE(two[1].isset.defaultNotebook);

  // Exceptions give an empty list and raise nothing; a message that is not
  // this call's reply is passed over without reading past it.
  struct Case {
    const char* what;
    std::string reply;
  };
  // The last case holds a list with one notebook under another method's name. GetNoteStoreUrl
  // accepts any name, but here the name counts, so that notebook must not turn up in the result.
  const Case empty[] = {
      {"user exception",
       MessageHeader("listNotebooks", kReply) + Hex("0c 0001 | 08 0001 00000009 00 | 00")},
      {"system exception",
       MessageHeader("listNotebooks", kReply) + Hex("0c 0002 | 08 0001 00000001 00 | 00")},
      {"exception message",
       MessageHeader("listNotebooks", kException) + Hex(kApplicationExceptionBody) + "\xff\xff"},
      {"reply to another method",
       MessageHeader("createNote", kReply) + Hex("0f 0000 0c 00000001 00 00") + "\xff"},
  };
  for (const auto& c : empty) {
    EXPECT_TRUE(NotebooksFrom(c.reply).empty()) << c.what;
  }
}

// The returned note has a guid and a list with one blank resource. The nested parts must be read
// to their exact end, or the stop bytes after them would be taken for something else and the reply
// would fail.
TEST_F(ServiceCallsTest, CreateNoteSucceedsOnlyWithTheCreatedNote) {
  EXPECT_NO_THROW(CreateNoteWith(
      200, MessageHeader("createNote", kReply) + Hex("0c 0000 | 0b 0001 00000004 'guid'"
                                                     "0f 000d 0c 00000001 00 00 | 00")));
}

TEST_F(ServiceCallsTest, CreateNoteRefusedOrUnconfirmedIsAnEvernoteError) {
  // One reply and what the error must say about it.
  struct Case {
    const char* what;
    std::string reply;
    ServiceFailure failure;
    // The service's own code, or 0 where the failure carries none, as with a missing object or a
    // missing result.
    int32_t errorCode;
    // Pieces that must each appear somewhere in the message; an empty list leaves the wording
    // open.
    std::vector<std::string> inMessage;
  };
  const std::string reply = MessageHeader("createNote", kReply);
  // The codes are hex in the replies and decimal in the expectations: 13 is 19, the duration 3c is
  // 60, and the type 26 is 38. When a result and an exception come together, the exception wins,
  // so a note is not taken as stored while the service complains. A line feed inside service text,
  // 0a, shows up as a question mark. A message of type 1 is a call, so even with a note inside it
  // does not confirm anything.
  const Case cases[] = {
      {"user exception",
       reply + Hex("0c 0001 | 08 0001 00000002 0b 0002 0000000a 'Note.title' 00"
                   "| 00"),
       ServiceFailure::kUserException,
       2,
       {"createNote", "EDAMUserException", "BAD_DATA_FORMAT", "Note.title"}},
      {"system exception",
       reply + Hex("0c 0002 | 08 0001 00000013 0b 0002 00000004 'busy'"
                   "08 0003 0000003c 00 | 00"),
       ServiceFailure::kSystemException,
       19,
       {"EDAMSystemException", "RATE_LIMIT_REACHED", "busy", "rateLimitDuration 60"}},
      {"not found",
       reply + Hex("0c 0003 | 0b 0001 0000000d 'Notebook.guid'"
                   "0b 0002 00000003 'abc' 00 | 00"),
       ServiceFailure::kNotFoundException,
       0,
       {"EDAMNotFoundException", "Notebook.guid", "abc"}},
      {"exception message",
       MessageHeader("createNote", kException) + Hex(kApplicationExceptionBody),
       ServiceFailure::kApplicationException,
       0,
       {"oops", "type 6"}},
      {"exception message of a type unknown to the library",
       MessageHeader("createNote", kException) + Hex("08 0002 00000026 00"),
       ServiceFailure::kApplicationException,
       0,
       {"type 38"}},
      {"result and exception",
       reply + Hex("0c 0000 00 | 0c 0001 08 0001 00000003 00 | 00"),
       ServiceFailure::kUserException,
       3,
       {"PERMISSION_DENIED"}},
      {"unprintable parameter",
       reply + Hex("0c 0001 | 08 0001 00000002 0b 0002 00000003 'a' 0a 'b'"
                   "00 | 00"),
       ServiceFailure::kUserException,
       2,
       {"\"a?b\""}},
      {"no result", reply + Hex("00"), ServiceFailure::kNoResult, 0, {}},
      {"result of another type",
       reply + Hex("0b 0000 00000000 00"),
       ServiceFailure::kNoResult,
       0,
       {}},
      {"a call instead of a reply",
       MessageHeader("createNote", 1) + Hex("0c 0000 00 00"),
       ServiceFailure::kNoResult,
       0,
       {}},
  };
  for (const auto& c : cases) {
    try {
      // A plain return would tell the caller that the note was stored, so it is a failure in each
      // of these cases.
      CreateNoteWith(200, c.reply);
      ADD_FAILURE() << c.what << ": taken as sent";
    } catch (const EvernoteError& e) {
      EXPECT_EQ(e.Failure(), c.failure) << c.what;
      EXPECT_EQ(e.ErrorCode(), c.errorCode) << c.what;
      const std::string message = e.what();
      for (const std::string& part : c.inMessage) {
        EXPECT_THAT(message, ::testing::HasSubstr(part)) << c.what;
      }
      // The request carried the token, so this makes sure that an error built from the exchange
      // does not repeat it, for instance in a log.
      EXPECT_EQ(message.find("secret"), std::string::npos) << c.what << ": message holds the token";
    }
  }
}

TEST_F(ServiceCallsTest, CreateNoteWithoutAUsableReplyIsATransportError) {
  struct Case {
    const char* what;
    long status;
    std::string reply;
  };
  // The first body would be accepted with status 200, which shows that the status is looked at
  // before the body. The garbage has no version word, so its first four characters are read as the
  // length of an old-style method name: <htm is 3c68746d, more than a thousand million bytes, far
  // beyond the end of the reply. The cut one stops after a field header, before the length of its
  // string.
  const Case cases[] = {
      {"HTTP 500 with a good body", 500,
       MessageHeader("createNote", kReply) + Hex("0c 0000 00 00")},
      {"HTTP 404", 404, ""},
      {"garbage", 200, "<html>busy</html>"},
      {"cut short", 200, MessageHeader("createNote", kReply) + Hex("0c 0000 0b 0001")},
      {"empty", 200, ""},
  };
  for (const auto& c : cases) {
    try {
      CreateNoteWith(c.status, c.reply);
      ADD_FAILURE() << c.what << ": taken as sent";
    } catch (const TTransportException& e) {
      // With status 200 the text comes from reading the reply and is not fixed here; only a bad
      // status has a set wording.
      if (c.status != 200) {
        EXPECT_EQ(std::string(e.what()), "Bad Status: " + std::to_string(c.status)) << c.what;
      }
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << c.what;
      // A reply came, so this is no failure of the transfer.
      EXPECT_EQ(TransferFailureOf(e), std::nullopt) << c.what;
    }
  }
}

// A caller that catches what every call raises (TException) still learns
// what kind of step failed, for each call and each kind.
TEST_F(ServiceCallsTest, ATransferFailureKeepsItsKindThroughEachCall) {
  // The calls differ in their arguments, so each is wrapped to take just a connection, and one
  // loop can run them all.
  const std::function<void(const ServiceConnection&)> calls[] = {
      [](const ServiceConnection& c) { GetNoteStoreUrl(c, kToken); },
      [](const ServiceConnection& c) {
        std::vector<Notebook> notebooks;
        ListNotebooks(kToken, notebooks, c);
      },
      [](const ServiceConnection& c) { SendCreateNote(c, kToken, Note()); },
  };
  // Seven kinds and three calls make 21 runs, each with its own connection.
  for (const auto failure : {http::TransferFailure::kRequest, http::TransferFailure::kConnect,
                             http::TransferFailure::kTls, http::TransferFailure::kTimeout,
                             http::TransferFailure::kBodyFile, http::TransferFailure::kReply,
                             http::TransferFailure::kOther}) {
    for (std::size_t call = 0; call < std::size(calls); ++call) {
      // The failure is queued inside the inner loop because each call uses one up.
      transfer_.Fail(http::TransferError("refused at 127.0.0.1:1", failure));
      try {
        calls[call](Connect());
        ADD_FAILURE() << "call " << call << " returned";
      } catch (const apache::thrift::TException& e) {
        // The kind is found through the base class, so a caller need not catch the transport
        // exception by name.
        EXPECT_EQ(TransferFailureOf(e), failure) << "call " << call;
        EXPECT_STREQ(e.what(), "refused at 127.0.0.1:1") << "call " << call;
      }
    }
  }
}

TEST_F(ServiceCallsTest, ServiceTextInAnErrorIsCutShort) {
  // The length in the reply, 00001388, is 5000 in hex and has to be changed together with this
  // number. The text is added as plain bytes between the two hex parts.
  const std::string parameter(5000, 'p');
  try {
    CreateNoteWith(200, MessageHeader("createNote", kReply) +
                            Hex("0c 0001 | 08 0001 00000002 0b 0002 00001388") + parameter +
                            Hex("00 | 00"));
    ADD_FAILURE() << "accepted";
  } catch (const EvernoteError& e) {
    // The bound covers the whole message, fixed wording included, so the service's 5000 characters
    // can only appear in part.
    EXPECT_LT(std::string(e.what()).size(), 400u);
  }
}

TEST_F(ServiceCallsTest, MalformedAndHostileRepliesEndInAnException) {
  struct Case {
    const char* what;
    // False where the case supplies its own broken or unusual header, which would otherwise never
    // be reached.
    bool withHeader;  // the call's own reply header comes first
    std::string body;
  };
  // Many of these declare far more than they hold. A count of 2^31-1 has to be refused without
  // reserving room for it, because a failed allocation would be reported as unexpected and fail
  // the test. The 100000 numbers, 186a0 in hex, would need 800000 bytes, but only one follows. The
  // fields 5 and 9 are not among those used in the good replies above, so they test how unknown
  // fields are skipped, where wrong types and counts must be caught too.
  const Case cases[] = {
      {"empty body", false, ""},
      {"version 2 word", false, Hex("80020002 0000000a 'createNote' 00000000 00")},
      {"version word alone", false, Hex("80010002")},
      {"old-style header with a huge name", false, Hex("7fffffff 'x'")},
      {"negative method name length", false, Hex("80010002 ffffffff")},
      {"method name longer than the reply", false, Hex("80010002 00000100 'ab'")},
      {"truncated struct", true, Hex("0b 0000 00000005 'ab'")},
      {"string length 2^31-1", true, Hex("0b 0000 7fffffff 'abc'")},
      {"negative string length", true, Hex("0b 0000 80000000")},
      {"list count 2^31-1", true, Hex("0f 0000 0c 7fffffff 00")},
      {"list count 2^31-1 of i64", true, Hex("0f 0005 0a 7fffffff 00")},
      {"list of 100000 i64 in a few bytes", true, Hex("0f 0005 0a 000186a0 00")},
      {"negative list count", true, Hex("0f 0000 0c ffffffff")},
      {"map count 2^31-1", true, Hex("0d 0009 0b 0b 7fffffff")},
      {"set count 2^31-1", true, Hex("0e 0009 0b 7fffffff")},
      {"unknown field type", true, Hex("63 0009 00")},
      {"field type with the high bit set", true, Hex("8b 0009 00")},
      {"unknown list element type", true, Hex("0f 0009 63 00000001 00")},
      {"unknown map value type", true, Hex("0d 0009 0b 80 00000001 00000000 00")},
      {"unknown set element type", true, Hex("0e 0009 ff 00000000 00")},
      {"unknown message type", false, Hex("80010063 0000000a 'createNote' 00000000 00")},
      {"message type 0", false, Hex("80010000 0000000a 'createNote' 00000000 00")},
      {"old-style header with an unknown type", false, Hex("00000001 'x' 63 00000000 00")},
      {"old-style header cut short", false, Hex("00000001 'x'")},
      {"structs nested 300 deep", true,
       [] {
         std::string deep;
         // Each round opens one more struct in field 1 and none is ever closed, so a reader that
         // follows them goes 300 levels down unless a limit stops it.
         for (int i = 0; i < 300; ++i) {
           deep += Hex("0c 0001");
         }
         return deep;
       }()},
  };
  struct Call {
    // Used for the reply header, so it must be the name that the call itself sends.
    const char* method;
    std::function<void(const ServiceConnection&)> run;
  };
  const Call calls[] = {
      {"getNoteStoreUrl", [](const ServiceConnection& c) { GetNoteStoreUrl(c, kToken); }},
      {"listNotebooks",
       [](const ServiceConnection& c) {
         std::vector<Notebook> notebooks;
         ListNotebooks(kToken, notebooks, c);
       }},
      {"createNote", [](const ServiceConnection& c) { SendCreateNote(c, kToken, Note()); }},
  };
  for (const auto& call : calls) {
    for (const auto& c : cases) {
      // The header names the call being tested. With another name ListNotebooks would pass over
      // the reply, and the broken body would not be read at all.
      transfer_.Reply(200, (c.withHeader ? MessageHeader(call.method, kReply) : "") + c.body);
      const std::string outcome = Outcome([&] { call.run(Connect()); });
      // Returning normally is not accepted, nor is an exception outside these three kinds. An
      // EvernoteError is allowed because createNote uses it for a reply that confirms nothing.
      EXPECT_THAT(outcome, ::testing::AnyOf("transport", "protocol", "evernote"))
          << call.method << ": " << c.what;
    }
  }
}

// A listNotebooks reply inside a notebook list: the notebooks' own fields
// are bounded the same way.
TEST_F(ServiceCallsTest, HostileNotebookFieldsEndInAnException) {
  // In turn: a list with the largest count, a list that claims 98304 structs (18000 in hex), a
  // list with 0 as element type, a name of almost 2^31 bytes, and structs that open inside each
  // other and then stop.
  for (const char* notebook :
       {"0f 000d 0a 7fffffff", "0f 000e 0c 00018000 00", "0f 000e 00 00001000",
        "0b 0002 7ffffff0 'N'", "0c 000a 0c 0001 0c 0001 0c 0001"}) {
    const std::string outcome = Outcome([&] {
      // The reply opens a list of one notebook and the bad field follows directly, so it is read
      // as part of that notebook.
      NotebooksFrom(MessageHeader("listNotebooks", kReply) + Hex("0f 0000 0c 00000001") +
                    Hex(notebook));
    });
    // An EvernoteError is not accepted here, unlike in the test before, since the notebook list is
    // broken while it is being read.
    EXPECT_THAT(outcome, ::testing::AnyOf("transport", "protocol")) << notebook;
  }
}

}  // namespace
}  // namespace quillbox::evernote
