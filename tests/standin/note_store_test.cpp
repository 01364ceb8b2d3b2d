// The stand-in's UserStore and NoteStore: the answers to well-formed
// calls, the refusal of bad notes, storage under safe names, and the
// handling of malformed Thrift messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "standin_client.h"
#include "support/texts.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

constexpr char kNoteStore[] = "/shard/s1/notestore";

// The names come in no fixed order, so tests compare them as a set. A missing folder gives the
// same empty list as an empty one, which suits checks that nothing was stored.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  if (fs::exists(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

class NoteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standIn_.Started());
    client_ = standIn_.Client();
  }

  ThriftReply Create(const NoteSpec& note, const std::string& token = kTestToken) {
    return PostThrift(*client_, kNoteStore, EncodeCreateNote(token, note));
  }

  // A failed request gives a text of its own, so it cannot pass for the empty list that means no
  // notes.
  std::string Listing() {
    const auto res = client_->Get("/_standin/notes");
    return res ? res->body : "<no answer>";
  }

  fs::path NotesDir() const { return standIn_.DataDir() / "notes"; }

  StandIn standIn_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(NoteStoreTest, GetNoteStoreUrlAnswersTheShardAndEchoesTheCall) {
  // The sequence number 7 is there to be recognised in the reply, which must carry the number of
  // its call.
  const auto reply =
      PostThrift(*client_, "/edam/user", EncodeTokenCall("getNoteStoreUrl", kTestToken, 7));
  ASSERT_EQ(reply.httpStatus, 200);
  EXPECT_EQ(reply.messageType, 2);  // T_REPLY
  EXPECT_EQ(reply.name, "getNoteStoreUrl");
  EXPECT_EQ(reply.seqid, 7);
  EXPECT_EQ(reply.stringResult.value_or(""), standIn_.BaseUrl() + kNoteStore);
}

TEST(NoteStoreUrlTest, FollowsTheFlag) {
  // The flag replaces the whole address, host and port included, not just the path.
  StandIn standIn({"--note-store-url", "http://notes.example:8080/shard/s1/notestore"});
  ASSERT_TRUE(standIn.Started());
  auto client = standIn.Client();
  const auto reply =
      PostThrift(*client, "/edam/user", EncodeTokenCall("getNoteStoreUrl", kTestToken));
  EXPECT_EQ(reply.stringResult.value_or(""), "http://notes.example:8080/shard/s1/notestore");
}

TEST_F(NoteStoreTest, ListNotebooksGivesTwoWithOneDefault) {
  const auto reply = PostThrift(*client_, kNoteStore, EncodeTokenCall("listNotebooks", kTestToken));
  ASSERT_TRUE(reply.notebooks.has_value());
  ASSERT_EQ(reply.notebooks->size(), 2u);
  const auto& books = *reply.notebooks;
  EXPECT_NE(books[0].guid, books[1].guid);
  EXPECT_FALSE(books[0].name.empty());
  EXPECT_FALSE(books[1].name.empty());
  // Adding the two flags up checks for exactly one default without saying which notebook it is.
  EXPECT_EQ(int(books[0].isDefault) + int(books[1].isDefault), 1);
}

TEST_F(NoteStoreTest, UnknownTokensAreInvalidAuthOnEveryCall) {
  // The empty token is refused like an unknown one, and the createNote entry has a note that would
  // otherwise be accepted, so the token is its only fault.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"/edam/user", EncodeTokenCall("getNoteStoreUrl", "not-a-token")},
      {"/edam/user", EncodeTokenCall("getNoteStoreUrl", "")},
      {kNoteStore, EncodeTokenCall("listNotebooks", "not-a-token")},
      {kNoteStore, EncodeCreateNote("not-a-token", NoteSpec{.resources = {{.body = "x"}}})},
  };
  for (const auto& [path, body] : calls) {
    const auto reply = PostThrift(*client_, path, body);
    ASSERT_TRUE(reply.userException.has_value()) << path;
    EXPECT_EQ(reply.userException->errorCode, 8);
    EXPECT_EQ(reply.userException->text, "authenticationToken");
  }
  EXPECT_EQ(Listing(), "");
}

TEST_F(NoteStoreTest, CreateNoteStoresTheNoteAndAnswersWithIt) {
  const auto books = PostThrift(*client_, kNoteStore, EncodeTokenCall("listNotebooks", kTestToken));
  // The size is checked first because the next lines index both entries.
  ASSERT_TRUE(books.notebooks && books.notebooks->size() == 2);
  const std::string defaultGuid =
      (*books.notebooks)[0].isDefault ? (*books.notebooks)[0].guid : (*books.notebooks)[1].guid;

  NoteSpec note;
  note.title = "Scan 2024-05-01";
  // The second body has a zero byte in the middle, so its length of 8 is given. It shows that
  // bodies are stored as bytes and not as text; the third shows that an empty body is allowed.
  note.resources = {
      {.body = "%PDF-1.4 first", .mime = "application/pdf", .fileName = "Scan 2024-05-01.pdf"},
      {.body = std::string("\xff\xd8\xff\x00jpeg", 8),
       .mime = "image/jpeg",
       .fileName = "page 2.jpg"},
      {.body = "", .mime = "application/octet-stream", .fileName = "empty.bin"},
  };
  const auto reply = Create(note);
  ASSERT_EQ(reply.httpStatus, 200);
  ASSERT_TRUE(reply.note.has_value()) << (reply.userException ? reply.userException->text : "");
  EXPECT_FALSE(reply.note->guid.empty());
  EXPECT_EQ(reply.note->title, "Scan 2024-05-01");
  // The note named no notebook, so it must land in the default one and the answer must say so.
  EXPECT_EQ(reply.note->notebookGuid, defaultGuid);
  EXPECT_EQ(reply.note->resourceCount, 3u);
  EXPECT_GT(reply.note->created, 0);

  const fs::path dir = NotesDir() / "0001";
  // The content is kept exactly as it was sent.
  EXPECT_EQ(ReadFile(dir / "content.enml"), EnmlFor(note.resources));
  EXPECT_THAT(Entries(dir / "resources"),
              UnorderedElementsAreArray({"Scan 2024-05-01.pdf", "page 2.jpg", "empty.bin"}));
  EXPECT_EQ(ReadFile(dir / "resources" / "page 2.jpg"), note.resources[1].body);
  EXPECT_EQ(ReadFile(dir / "resources" / "empty.bin"), "");
  const std::string summary = ReadFile(dir / "summary.txt");
  EXPECT_THAT(summary, HasSubstr("title: Scan 2024-05-01\n"));
  EXPECT_THAT(summary, HasSubstr("resources: 3\n"));
  // The columns are the stored name, the type, the size, the digest in hex and the name as sent,
  // split by tabs. The two names are equal here but differ once a name had to be changed.
  EXPECT_THAT(summary, HasSubstr("resource: page 2.jpg\timage/jpeg\t8\t" +
                                 HexOf(Md5Raw(note.resources[1].body)) + "\tpage 2.jpg\n"));
  // The digest is the MD5 of no bytes at all, so an empty file still gets a full line.
  EXPECT_THAT(summary, HasSubstr("resource: empty.bin\tapplication/octet-stream\t0\t"
                                 "d41d8cd98f00b204e9800998ecf8427e\t"));

  // A second note gets the next folder; the list shows both.
  note.title = "second";
  ASSERT_TRUE(Create(note).note.has_value());
  // Only the title was changed for the second note, so both lines show three resources.
  EXPECT_EQ(Listing(), "0001\tScan 2024-05-01\t3\n0002\tsecond\t3\n");
}

TEST_F(NoteStoreTest, RefusesBadNotesNamingTheField) {
  const ResourceSpec good{.body = "%PDF-1.4 body"};
  // Builds a note with this single resource and leaves the rest at its defaults. The lambdas below
  // change one part of such a note, so every case differs from an accepted note in one point.
  const auto one = [&](ResourceSpec r) {
    NoteSpec note;
    note.resources = {std::move(r)};
    return note;
  };
  const auto enml = [](const std::string& inside) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>" +
           inside + "</en-note>";
  };
  // The en-media hash is hex text, while bodyHash is sent as 16 raw bytes. Mixing them up is one
  // of the cases.
  const std::string goodMedia =
      "<en-media type=\"application/pdf\" hash=\"" + HexOf(Md5Raw(good.body)) + "\"/>";
  const auto withContent = [&](std::string content) {
    NoteSpec note = one(good);
    note.content = std::move(content);
    return note;
  };
  const auto withTitle = [&](std::optional<std::string> title) {
    NoteSpec note = one(good);
    note.title = std::move(title);
    return note;
  };
  const auto withMime = [&](std::string mime) {
    ResourceSpec r = good;
    r.mime = std::move(mime);
    return one(r);  // the ENML names the same type, so only the type itself is at fault
  };

  struct Case {
    const char* label;
    NoteSpec note;
    std::string parameter;
  };
  // Each entry names the field the refusal must report. The declared size is checked against the
  // body: its 13 bytes announced as 14 are refused. The hex digest has 32 characters where 16 raw
  // bytes belong. Resources and en-media elements must match one to one, so one left out and one
  // given twice are both faults of Note.content. The title of 256 characters is one past the limit
  // of 255.
  const std::vector<Case> cases = {
      {"digest of other bytes", one({.body = good.body, .bodyHash = Md5Raw("other")}),
       "Resource.data.bodyHash"},
      {"digest as hex text instead of raw bytes",
       one({.body = good.body, .bodyHash = HexOf(Md5Raw(good.body))}), "Resource.data.bodyHash"},
      {"no digest", one({.body = good.body, .sendHash = false}), "Resource.data.bodyHash"},
      {"size one too large",
       one({.body = good.body, .size = static_cast<std::int32_t>(good.body.size() + 1)}),
       "Resource.data.size"},
      {"negative size", one({.body = good.body, .size = -1}), "Resource.data.size"},
      {"no body", one({.body = good.body, .sendBody = false}), "Resource.data.body"},
      {"wildcard MIME type", withMime("*/*"), "Resource.mime"},
      {"MIME type without subtype", withMime("application/"), "Resource.mime"},
      {"MIME type with a blank", withMime("application/x pdf"), "Resource.mime"},
      {"no title", withTitle(std::nullopt), "Note.title"},
      {"empty title", withTitle(""), "Note.title"},
      {"title starting with a blank", withTitle(" scan"), "Note.title"},
      {"title with a line break", withTitle("scan\nnext"), "Note.title"},
      {"title of 256 characters", withTitle(std::string(256, 't')), "Note.title"},
      {"title that is not UTF-8", withTitle("scan\xff"), "Note.title"},
      {"en-media hash of other bytes",
       withContent(
           enml("<en-media type=\"application/pdf\" hash=\"" + HexOf(Md5Raw("x")) + "\"/>")),
       "Note.content"},
      {"en-media type differs",
       withContent(
           enml("<en-media type=\"image/png\" hash=\"" + HexOf(Md5Raw(good.body)) + "\"/>")),
       "Note.content"},
      {"en-media missing", withContent(enml("")), "Note.content"},
      {"en-media twice", withContent(enml(goodMedia + goodMedia)), "Note.content"},
      {"en-media without hash", withContent(enml("<en-media type=\"application/pdf\"/>")),
       "Note.content"},
      {"ENML not well-formed", withContent(enml("<div>" + goodMedia)), "Note.content"},
      {"no XML declaration",
       withContent("<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>" +
                   goodMedia + "</en-note>"),
       "Note.content"},
      {"no document type",
       withContent("<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note>" + goodMedia +
                   "</en-note>"),
       "Note.content"},
      {"root is not en-note",
       withContent("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
                   "\"http://xml.evernote.com/pub/enml2.dtd\"><note>" +
                   goodMedia + "</note>"),
       "Note.content"},
  };
  for (const auto& c : cases) {
    const auto reply = Create(c.note);
    // Fatal, since the exception is read right after. A refused note is still a good HTTP
    // exchange, so the status is 200.
    ASSERT_EQ(reply.httpStatus, 200) << c.label;
    ASSERT_TRUE(reply.userException.has_value()) << c.label;
    EXPECT_EQ(reply.userException->errorCode, 2) << c.label;  // BAD_DATA_FORMAT
    EXPECT_EQ(reply.userException->text, c.parameter) << c.label;
    EXPECT_FALSE(reply.note.has_value()) << c.label;
  }
  EXPECT_EQ(Listing(), "");
  // No folder may be left behind by a refusal. The list alone would not show one that was made and
  // then given up.
  EXPECT_THAT(Entries(NotesDir()), ::testing::IsEmpty());

  // The same note with nothing wrong goes through, so each refusal above
  // was for its one fault.
  EXPECT_TRUE(Create(one(good)).note.has_value());
}

TEST_F(NoteStoreTest, RefusesAnUnknownNotebookAndTakesAKnownOne) {
  NoteSpec note{.resources = {{.body = "b"}}};
  // A well-formed guid that belongs to no notebook, so the refusal is for the unknown notebook and
  // not for the format.
  note.notebookGuid = "00000000-0000-0000-0000-000000000000";
  const auto refused = Create(note);
  ASSERT_TRUE(refused.notFound.has_value());
  EXPECT_EQ(refused.notFound->first, "Note.notebookGuid");

  const auto books = PostThrift(*client_, kNoteStore, EncodeTokenCall("listNotebooks", kTestToken));
  ASSERT_TRUE(books.notebooks && books.notebooks->size() == 2);
  const auto& other =
      (*books.notebooks)[0].isDefault ? (*books.notebooks)[1] : (*books.notebooks)[0];
  note.notebookGuid = other.guid;
  const auto stored = Create(note);
  ASSERT_TRUE(stored.note.has_value());
  EXPECT_EQ(stored.note->notebookGuid, other.guid);
}

TEST_F(NoteStoreTest, StoresResourcesUnderNamesThatStayInTheirFolder) {
  struct Named {
    // No name and an empty name are different on the wire, but both end up with a name made from
    // the resource's position.
    std::optional<std::string> given;
    std::string stored;
  };
  // Slashes, backslashes and control characters become underscores, zero bytes are dropped, and so
  // are leading dots: "../../x" turns into ".._.._x" and then "_.._x". If nothing is left, the
  // position counted from 1 gives the name, so ".." in fifth place is resource-5. A name already
  // taken gets -2 before its extension, and "same-2.pdf", taken by then, becomes "same-2-2.pdf".
  // Bytes that are not UTF-8 become underscores, while valid accents stay. Long names are cut to
  // 200 bytes with the extension kept: 196 plus 4.
  const std::vector<Named> names = {
      {"../../x", "_.._x"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\win.ini", "_.._win.ini"},
      {".hidden", "hidden"},
      {"..", "resource-5"},
      {std::string("nul\0byte.pdf", 12), "nulbyte.pdf"},
      {"tab\tand\nnewline\x1b[31m.pdf", "tab_and_newline_[31m.pdf"},
      {"same.pdf", "same.pdf"},
      {"same.pdf", "same-2.pdf"},
      {"same-2.pdf", "same-2-2.pdf"},
      {"", "resource-11"},
      {std::nullopt, "resource-12"},
      {"bad\xff\xfeutf8.pdf", "bad__utf8.pdf"},
      {"r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"},
      {std::string(300, 'a') + ".pdf", std::string(196, 'a') + ".pdf"},
  };
  NoteSpec note;
  // Each body holds its own index, so reading a file back shows which resource landed under that
  // name, and an overwritten duplicate would be noticed.
  for (std::size_t i = 0; i < names.size(); ++i) {
    note.resources.push_back({.body = "body " + std::to_string(i),
                              .mime = "application/pdf",
                              .fileName = names[i].given});
  }
  const auto reply = Create(note);
  ASSERT_TRUE(reply.note.has_value()) << (reply.userException ? reply.userException->text : "");

  const fs::path resources = NotesDir() / "0001" / "resources";
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected.push_back(names[i].stored);
    EXPECT_EQ(ReadFile(resources / names[i].stored), "body " + std::to_string(i))
        << names[i].stored;
  }
  EXPECT_THAT(Entries(resources), UnorderedElementsAreArray(expected));
  // Nothing landed beside the note or above the data folder.
  EXPECT_THAT(Entries(NotesDir() / "0001"),
              UnorderedElementsAreArray({"content.enml", "summary.txt", "resources"}));
  EXPECT_THAT(Entries(NotesDir()), ElementsAre("0001"));
  // "../../x" taken literally would lead from the resources folder to notes/x, and from the note's
  // own folder to x in the data folder. Both places are checked.
  EXPECT_FALSE(fs::exists(standIn_.DataDir() / "x"));
  EXPECT_FALSE(fs::exists(NotesDir() / "x"));

  // The summary keeps one line per resource, with the name as sent escaped.
  const std::string summary = ReadFile(NotesDir() / "0001" / "summary.txt");
  // A raw tab or line break in the name would add a column or a line to the summary, so control
  // bytes are written as \x and two hex digits.
  EXPECT_THAT(summary, HasSubstr("\ttab\\x09and\\x0anewline\\x1b[31m.pdf\n"));
  EXPECT_THAT(summary, HasSubstr("\tnul\\x00byte.pdf\n"));
}

// Bytes of a message put together by hand.
std::string Be32(std::uint32_t v) {
  // Highest byte first, as Thrift's binary protocol has it; the cast keeps the low eight bits of
  // each shift. 1000 gives 00 00 03 e8.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// Four bytes of length, then the bytes themselves with no closing zero.
std::string ThriftString(const std::string& s) {
  return Be32(static_cast<std::uint32_t>(s.size())) + s;
}
// The start of a message: the version word, whose last byte is the message type (1 for a call, 4
// for one-way), the method's name and sequence number 0. The caller adds the argument fields and
// the zero byte that ends them.
std::string CallStart(const std::string& method, std::uint32_t word = 0x80010001) {
  return Be32(word) + ThriftString(method) + Be32(0);
}

TEST_F(NoteStoreTest, MalformedMessagesAreRefusedWithoutHarm) {
  // A field header is one byte of type and two of id, here a string with id 1. It contains a zero
  // byte, so its length is given; the same holds for the other headers written as literals.
  const std::string tokenField = std::string("\x0b\x00\x01", 3) + ThriftString(kTestToken);
  const std::string createNote =
      EncodeCreateNote(kTestToken, NoteSpec{.resources = {{.body = "b"}}});
  // Opens 10,000 structs inside one another, each as field 99, and closes them with 10,001 zero
  // bytes, the last one for the arguments. The message is complete, so its depth is the only
  // ground for refusing it. A reader that calls itself for each level could run out of stack here.
  std::string deep = CallStart("createNote") + tokenField;
  for (int i = 0; i < 10000; ++i)
    deep += std::string("\x0c\x00\x63", 3);
  deep += std::string(10001, '\0');

  struct Case {
    const char* label;
    std::string path;
    std::string body;
    int httpStatus;
    // 1 stands for an unknown method and 7 for a protocol error.
    std::int32_t applicationError;  // TApplicationException type when httpStatus is 200
  };
  // The status shows how far the reading got. Where no proper call header can be read there is
  // nothing to answer in Thrift, and the reply is 400; once the method's name is known, the fault
  // comes as an application exception in a 200. The length 0xfffffff0 is -16 as a signed number.
  // The list claims 2,147,483,647 entries with three bytes behind it, so a count must not be
  // believed before the data is there. Adding '\0' as a character appends the stop byte; an empty
  // literal would add nothing.
  const std::vector<Case> cases = {
      {"empty body", kNoteStore, "", 400, 0},
      {"old unversioned framing", kNoteStore,
       ThriftString("listNotebooks") + std::string("\x01", 1) + Be32(0) + tokenField + '\0', 400,
       0},
      {"one-way call", kNoteStore, CallStart("listNotebooks", 0x80010004) + tokenField + '\0', 400,
       0},
      {"name longer than the message", kNoteStore, Be32(0x80010001) + Be32(1000) + "list", 400, 0},
      {"unknown method", kNoteStore, CallStart("expungeEverything") + tokenField + '\0', 200, 1},
      {"UserStore call at the note store", kNoteStore,
       CallStart("getNoteStoreUrl") + tokenField + '\0', 200, 1},
      {"note store call at the UserStore", "/edam/user",
       CallStart("listNotebooks") + tokenField + '\0', 200, 1},
      {"arguments cut short", kNoteStore, createNote.substr(0, createNote.size() / 2), 200, 7},
      {"bytes after the message", kNoteStore, createNote + '\0', 200, 7},
      {"no stop field", kNoteStore, CallStart("listNotebooks") + tokenField, 200, 7},
      {"negative string length", kNoteStore,
       CallStart("listNotebooks") + std::string("\x0b\x00\x01", 3) + Be32(0xfffffff0) + '\0', 200,
       7},
      {"list of two billion resources", kNoteStore,
       CallStart("createNote") + tokenField + std::string("\x0c\x00\x02\x0f\x00\x0d\x0c", 7) +
           Be32(0x7fffffff) + std::string(3, '\0'),
       200, 7},
      {"resources that are not structs", kNoteStore,
       CallStart("createNote") + tokenField + std::string("\x0c\x00\x02\x0f\x00\x0d\x08", 7) +
           Be32(1) + Be32(5) + std::string(2, '\0'),
       200, 7},
      {"unknown type code", kNoteStore,
       CallStart("listNotebooks") + std::string("\x05\x00\x09", 3) + Be32(0) + '\0', 200, 7},
      {"structs nested ten thousand deep", kNoteStore, deep, 200, 7},
  };
  for (const auto& c : cases) {
    const auto reply = PostThrift(*client_, c.path, c.body);
    ASSERT_EQ(reply.httpStatus, c.httpStatus) << c.label;
    if (c.httpStatus == 200) {
      // Checked only for the 200 cases, as a 400 carries no Thrift message to look into.
      ASSERT_TRUE(reply.applicationException.has_value()) << c.label;
      EXPECT_EQ(reply.messageType, 3) << c.label;  // T_EXCEPTION
      EXPECT_EQ(reply.applicationException->errorCode, c.applicationError) << c.label;
    }
  }
  // Still serving, nothing stored, and it ends cleanly.
  const auto after = PostThrift(*client_, kNoteStore, EncodeTokenCall("listNotebooks", kTestToken));
  EXPECT_TRUE(after.notebooks.has_value());
  EXPECT_EQ(Listing(), "");
  // Status 0 shows that none of the messages brought the program down or kept it from ending in
  // order.
  EXPECT_EQ(standIn_.Stop(), 0);
}

TEST_F(NoteStoreTest, UnknownFieldsAreSkipped) {
  // A Note carrying fields the stand-in does not read (guid, created,
  // tagNames, a nested attributes struct with a map) around the ones it does.
  const std::string body = "%PDF";
  const std::string hash = Md5Raw(body);
  std::string note;
  // Fields are known by their id and not by their place, which is why the content, id 3, can
  // follow the ids 6, 15 and 14 below.
  note += std::string("\x0b\x00\x01", 3) + ThriftString("ignored-guid");
  note += std::string("\x0b\x00\x02", 3) + ThriftString("tagged");
  // An eight-byte integer. To skip a field the reader has to know the width of its type, or
  // everything after it would be read from the wrong place.
  note += std::string("\x0a\x00\x06", 3) + std::string(8, '\x01');
  // A list gives the type of its elements and their count, so skipping it means walking over both
  // strings.
  note += std::string("\x0f\x00\x0f\x0b", 4) + Be32(2) + ThriftString("a") + ThriftString("b");
  // A struct that holds a map from string to string with one entry. Skipping has to go down into
  // both and stop at the zero byte that ends the struct, not at the end of the Note.
  note += std::string("\x0c\x00\x0e", 3) + std::string("\x0d\x00\x1e\x0b\x0b", 5) + Be32(1) +
          ThriftString("k") + ThriftString("v") + '\0';
  note += std::string("\x0b\x00\x03", 3) +
          ThriftString(EnmlFor({{.body = body, .mime = "application/pdf"}}));
  // The list of resources, id 13, with one struct in it; the lines down to the first lone zero
  // byte are its fields.
  note += std::string("\x0f\x00\x0d\x0c", 4) + Be32(1);
  note += std::string("\x06\x00\x05\x00\x10", 5);  // width, skipped
  // The nested data struct: the raw digest, the size 4 and the body, closed by its own stop byte.
  // All three must agree with each other, as in any other note.
  note += std::string("\x0c\x00\x03", 3) + std::string("\x0b\x00\x01", 3) + ThriftString(hash) +
          std::string("\x08\x00\x02", 3) + Be32(4) + std::string("\x0b\x00\x03", 3) +
          ThriftString(body) + '\0';
  note += std::string("\x0b\x00\x04", 3) + ThriftString("application/pdf");
  // The attributes hold a flag to be skipped before the file name, so unknown fields are passed
  // over inside nested structs as well.
  note += std::string("\x0c\x00\x0b", 3) + std::string("\x02\x00\x05\x01", 4) +
          std::string("\x0b\x00\x0a", 3) + ThriftString("t.pdf") + '\0';
  note += '\0';  // end of the Resource
  note += '\0';  // end of the Note
  // The argument struct: the token as field 1, the Note as field 2, and a last zero byte that ends
  // the arguments.
  const std::string message = CallStart("createNote") + std::string("\x0b\x00\x01", 3) +
                              ThriftString(kTestToken) + std::string("\x0c\x00\x02", 3) + note +
                              '\0';
  const auto reply = PostThrift(*client_, kNoteStore, message);
  ASSERT_TRUE(reply.note.has_value()) << (reply.userException ? reply.userException->text : "");
  EXPECT_EQ(reply.note->title, "tagged");
  // The name and the body both come from behind skipped fields, so reading them right shows that
  // each skip took exactly the bytes of its field.
  EXPECT_EQ(ReadFile(NotesDir() / "0001" / "resources" / "t.pdf"), body);
}

}  // namespace
}  // namespace quillbox::test
