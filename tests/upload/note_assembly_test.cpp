// The note assembly over real files and over a file system that misbehaves:
// the fields of note and resources, the ENML text to the character, the
// refusals, and the streamed encoding against the in-memory one.
#include "upload/note_assembly.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <variant>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "evernote/service_calls.h"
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

// The two spaces after "from" belong to the expected text; the comparisons that use this head are
// exact, to the character.
constexpr char kEnmlHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
    "<en-note>Uploaded from  Evernote plugin: <br/>";

// Digests of the fixture bodies, as published test vectors.
constexpr char kFox[] = "The quick brown fox jumps over the lazy dog";
constexpr char kFoxMd5[] = "9e107d9d372bb6826bd81d3542a419d6";
constexpr char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";
constexpr char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

// The note carries a digest in two forms: its raw bytes in bodyHash and its hex digits in the
// ENML. The constants above are hex, so a check of bodyHash goes through here first.
std::string RawDigest(const std::string& hex) {
  return Hex(hex);
}

WideString PathOf(const std::filesystem::path& path) {
  return FromUtf8(path.string());
}

// The string is sized before the read, so the result has `length` bytes whatever the file holds.
// Where the file is shorter, the rest stays NUL, and a comparison then fails on the content
// instead of the size.
std::string ReadRange(const std::string& path, uint64_t offset, uint64_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(static_cast<std::size_t>(length), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  return bytes;
}

// Gives each test a directory of its own and the real file system. Paths from File() hold until
// the test ends; a test that needs faults makes its own FileSystemDouble and passes that instead
// of files_.
class NoteAssemblyTest : public ::testing::Test {
 protected:
  WideString File(const std::string& name, const std::string& content) {
    return PathOf(dir_.WriteFile(name, content));
  }

  TempDir dir_;
  platform::FileSystem& files_ = platform::SystemFileSystem();
};

// The cut is at the last dot of the whole text, with no regard to slashes: "my.scans/page 1" gives
// "my". A leading dot leaves an empty title, a trailing one is dropped, and spaces around the name
// are kept.
TEST(TitleFromFileName, DropsOnlyTheLastExtension) {
  const struct {
    const char16_t* name;
    const char16_t* title;
  } kCases[] = {
      {u"scan.pdf", u"scan"},   {u"report.final.pdf", u"report.final"},
      {u"scan", u"scan"},       {u"scan.", u"scan"},
      {u".pdf", u""},           {u"my.scans/page 1", u"my"},
      {u" a b .jpg", u" a b "}, {u"Z\u00fcrich \u65e5\u672c.pdf", u"Z\u00fcrich \u65e5\u672c"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TitleFromFileName(c.name), c.title) << ToUtf8(c.name);
  }
}

TEST_F(NoteAssemblyTest, OneFileGivesItsResourceTitleAndEnml) {
  const WideString path = File("local/scan.pdf", kFox);
  const evernote::Note note = AssembleNote(files_, {{u"scan.pdf", path}});

  EXPECT_TRUE(note.isset.title && note.isset.content && note.isset.resources);
  EXPECT_EQ(note.title, "scan");
  EXPECT_EQ(note.content, std::string(kEnmlHead) + "<en-media type=\"application/pdf\" hash=\"" +
                              kFoxMd5 + "\"/></en-note>");
  ASSERT_EQ(note.resources.size(), 1u);
  const evernote::Resource& resource = note.resources[0];
  EXPECT_EQ(resource.mime, "application/pdf");
  EXPECT_EQ(resource.attributes.fileName, "scan.pdf");
  EXPECT_TRUE(resource.attributes.isset.fileName);
  EXPECT_EQ(resource.data.size, 43);
  EXPECT_EQ(resource.data.bodyHash, RawDigest(kFoxMd5));
  EXPECT_TRUE(resource.data.isset.size && resource.data.isset.bodyHash && resource.data.isset.body);
  // The body is the file itself, as it was when it was read.
  ASSERT_TRUE(resource.data.bodyFile.has_value());
  EXPECT_EQ(resource.data.bodyFile->path, ToUtf8(path));
  EXPECT_EQ(resource.data.bodyFile->offset, 0u);
  EXPECT_EQ(resource.data.bodyFile->length, 43u);
  ASSERT_TRUE(resource.data.bodyFile->expected.has_value());
  // Opens the file a second time and compares identities. They agree because nothing has touched
  // the file since the assembly read it.
  EXPECT_EQ(*resource.data.bodyFile->expected, files_.OpenForReading(path)->Identity());
  // The range points at the very file system the file was read through, not at a copy, so that
  // object has to live as long as the note is used.
  EXPECT_EQ(resource.data.bodyFile->files, &files_);
}

TEST_F(NoteAssemblyTest, OnlyTheFieldsOfTheNoteAndItsResourcesAreSet) {
  const evernote::Note note = AssembleNote(files_, {{u"a.pdf", File("a.pdf", "abc")}});
  evernote::Note::Isset noteFlags;
  noteFlags.title = noteFlags.content = noteFlags.resources = true;
  // Comparing the flag structs whole also catches a field that is set without being expected,
  // which separate checks of title, content and resources would miss.
  EXPECT_EQ(std::memcmp(&note.isset, &noteFlags, sizeof noteFlags), 0);
  evernote::Resource::Isset resourceFlags;
  resourceFlags.data = resourceFlags.mime = resourceFlags.attributes = true;
  EXPECT_EQ(std::memcmp(&note.resources[0].isset, &resourceFlags, sizeof resourceFlags), 0);
  evernote::ResourceAttributes::Isset attributeFlags;
  attributeFlags.fileName = true;
  EXPECT_EQ(
      std::memcmp(&note.resources[0].attributes.isset, &attributeFlags, sizeof attributeFlags), 0);
}

TEST_F(NoteAssemblyTest, TwoFilesInQueueOrderWithTheLastTitleAndExactEnml) {
  const evernote::Note note = AssembleNote(files_, {{u"first page.pdf", File("one.JPG", "abc")},
                                                    {u"report.final.pdf", File("two.tif", kFox)}});
  // With several files the title comes from the last one queued, less its last extension:
  // "report.final.pdf" gives "report.final".
  EXPECT_EQ(note.title, "report.final");
  // Spelled out in full instead of being put together from kEnmlHead and the digest constants, so
  // a slip in those cannot hide a change in the text.
  EXPECT_EQ(note.content,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
            "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note>Uploaded from  Evernote plugin: "
            "<br/><en-media type=\"image/jpeg\" hash=\"900150983cd24fb0d6963f7d28e17f72\"/>"
            "<en-media type=\"image/tiff\" hash=\"9e107d9d372bb6826bd81d3542a419d6\"/>"
            "</en-note>");
  EXPECT_EQ(note.content.find_first_of("\r\n"), std::string::npos);
  ASSERT_EQ(note.resources.size(), 2u);
  // The local path decides the type, not the destination name.
  EXPECT_EQ(note.resources[0].mime, "image/jpeg");
  EXPECT_EQ(note.resources[0].attributes.fileName, "first page.pdf");
  EXPECT_EQ(note.resources[0].data.bodyHash, RawDigest(kAbcMd5));
  EXPECT_EQ(note.resources[1].mime, "image/tiff");
  EXPECT_EQ(note.resources[1].attributes.fileName, "report.final.pdf");
}

TEST_F(NoteAssemblyTest, AnUnknownExtensionIsGenericBinaryInResourceAndEnml) {
  const evernote::Note note = AssembleNote(files_, {{u"scan.pdf", File("scan.raw", "abc")}});
  EXPECT_EQ(note.resources[0].mime, "application/octet-stream");
  EXPECT_THAT(note.content, HasSubstr("<en-media type=\"application/octet-stream\" hash=\""));
}

TEST_F(NoteAssemblyTest, AnEmptyFileHasSizeZeroAnEmptyBodyAndTheEmptyDigest) {
  evernote::Data data;
  std::string hex;
  // An empty file takes another path than one with content: it gets an empty in-memory body that
  // is marked as set, and no bodyFile, so there is no zero-length range to send later.
  LoadFileData(files_, File("empty.pdf", ""), data, hex);
  EXPECT_EQ(hex, kEmptyMd5);
  EXPECT_EQ(data.bodyHash, RawDigest(kEmptyMd5));
  EXPECT_TRUE(data.isset.size && data.isset.body && data.isset.bodyHash);
  EXPECT_EQ(data.size, 0);
  EXPECT_EQ(data.body, "");
  EXPECT_FALSE(data.bodyFile.has_value());
}

TEST_F(NoteAssemblyTest, NonAsciiDestinationNamesTravelAsUtf8) {
  // The last character lies beyond U+FFFF and takes two UTF-16 units. It has to come out as the
  // single four-byte sequence F0 9F 93 84, not as two three-byte ones, so the pair must be joined
  // before encoding.
  const WideString name = u"Z\u00fcrich \u65e5\u672c \U0001F4C4.pdf";
  const evernote::Note note = AssembleNote(files_, {{name, File("x.pdf", "abc")}});
  EXPECT_EQ(note.title, "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84");
  EXPECT_EQ(note.resources[0].attributes.fileName,
            "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84.pdf");
}

TEST_F(NoteAssemblyTest, AFileThatCannotBeReadWholeIsRefusedAndLeavesTheDataAlone) {
  // Long enough for the cut at 100000 bytes to fall well inside the file; the expected reason
  // quotes both numbers.
  const WideString good = File("good.pdf", std::string(300000, 'g'));
  FileSystemDouble faulty;
  const struct {
    const char* name;
    WideString path;
    FileSystemDouble::Fault fault;
    const char* reason;
  } kCases[] = {
      {"missing", PathOf(dir_.Path() / "missing.pdf"), {}, "missing.pdf"},
      {"a folder", PathOf(dir_.Path() / "local"), {}, "not a regular file"},
      {"no permission", good, {.refuseOpen = true}, "Permission denied"},
      {"too large for the size field", good, {.reportedSize = kMaxResourceBytes + 1}, "too large"},
      {"ends before its size", good, {.endsAfter = 100000}, "ended after 100000 of its 300000"},
      {"written to while read", good, {.changesAfterFirstRead = true}, "changed while"},
  };
  // Creates the folder "local" that the second case names. Doing it after the table is filled is
  // fine, since the table holds paths and nothing opens them before the loop.
  dir_.WriteFile("local/inside", "");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    faulty.SetFaults(c.path, {c.fault});
    evernote::Data data;
    // Marker values that no load of these files would give, so a field that is written before the
    // failure is noticed shows up in the checks below.
    data.body = "before";
    data.size = 7;
    std::string hex = "unchanged";
    try {
      LoadFileData(faulty, c.path, data, hex);
      // Reached only when LoadFileData returns normally. It records the failure without leaving
      // the test, so the remaining checks and cases still run.
      ADD_FAILURE() << "no error";
    } catch (const platform::FileError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.reason));
    }
    EXPECT_EQ(data.body, "before");
    EXPECT_EQ(data.size, 7);
    EXPECT_FALSE(data.isset.size || data.isset.body || data.isset.bodyHash);
    EXPECT_FALSE(data.bodyFile.has_value());
    EXPECT_EQ(hex, "unchanged");
  }
}

TEST_F(NoteAssemblyTest, TheFirstFileThatFailsEndsTheAssembly) {
  FileSystemDouble faulty;
  const WideString bad = File("bad.pdf", "abc");
  const WideString after = File("after.pdf", "abc");
  faulty.SetFaults(bad, {{.refuseOpen = true}});
  EXPECT_THROW(
      AssembleNote(faulty,
                   {{u"a.pdf", File("a.pdf", "abc")}, {u"bad.pdf", bad}, {u"after.pdf", after}}),
      platform::FileError);
  // The exception alone would also fit an assembly that tried every file and threw at the end.
  // That the third file was never opened shows it stopped at the second.
  EXPECT_EQ(faulty.Openings(after), 0);
}

// The createNote request for `note` as one POST body through the Thrift
// transport over a recording transfer.
http::Request CreateNoteRequest(const evernote::Note& note) {
  // The reply has to be queued before the call, because SendCreateNote runs to its end here. The
  // address below is never contacted, as the transfer is a double. at(0) throws if no request was
  // recorded.
  FakeTransfer transfer;
  transfer.Reply(200, MessageHeader("createNote", 2) + Hex("0c 0000 00 00"));
  const auto connection = evernote::OpenServiceConnection(transfer, "http://127.0.0.1:1/notes");
  evernote::SendCreateNote(connection, "S=s1:U=1:A=test", note);
  return transfer.Requests().at(0);
}

// The request's bytes, each file range replaced by those bytes of its file.
std::string Materialised(const http::Request& request) {
  // Segments are joined in their order in the body, so a range placed too early or too late
  // changes the result as much as wrong bytes do.
  std::string out;
  for (const auto& segment : request.body.segments) {
    if (const auto* bytes = std::get_if<std::string>(&segment)) {
      out += *bytes;
    } else {
      const auto& range = std::get<http::FileRange>(segment);
      out += ReadRange(range.path, range.offset, range.length);
    }
  }
  return out;
}

TEST_F(NoteAssemblyTest, TheStreamedRequestHasTheBytesOfTheInMemoryOne) {
  // The size is not a multiple of a usual buffer size, so the last piece is a partial one. The
  // bytes start 7, 138, 18 and repeat after 251, a length that fits no power-of-two buffer; a
  // piece that is lost, repeated or swapped therefore shows.
  std::string large(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<char>((i * 131 + 7) % 251);
  }
  const UploadQueue queue = {{u"scan.pdf", File("scan.pdf", large)},
                             {u"empty.txt", File("empty.txt", "")},
                             {u"n\u00e4chste.jpg", File("next.JPG", kFox)}};
  const evernote::Note streamed = AssembleNote(files_, queue);
  // The same note with every body held in memory.
  evernote::Note inMemory = streamed;
  // Resources stand in queue order, so one index serves both. The empty file has no bodyFile and
  // already holds its body in memory, so it is passed over.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    evernote::Data& data = inMemory.resources[i].data;
    if (data.bodyFile) {
      data.body = ReadRange(data.bodyFile->path, 0, data.bodyFile->length);
      // Both steps are needed: the bytes go into body, and the range is dropped so that the
      // encoding has no file left to refer to.
      data.bodyFile.reset();
    }
  }

  const http::Request fromFiles = CreateNoteRequest(streamed);
  const http::Request fromMemory = CreateNoteRequest(inMemory);
  const std::string expected = test::FakeTransfer::BodyBytes(fromMemory);
  // Checked apart from the bytes: the size must count the lengths of the file ranges as well as
  // the strings in memory, without the files being read.
  EXPECT_EQ(fromFiles.body.Size(), expected.size());
  // A plain comparison, since EXPECT_EQ would print both strings of more than 3 MB when they
  // differ.
  EXPECT_TRUE(Materialised(fromFiles) == expected) << "the streamed bytes differ";

  // Only the encoding is held in memory: the bodies stay on disk.
  uint64_t inMemoryBytes = 0;
  int ranges = 0;
  for (const auto& segment : fromFiles.body.segments) {
    if (const auto* bytes = std::get_if<std::string>(&segment)) {
      inMemoryBytes += bytes->size();
    } else {
      ++ranges;
    }
  }
  EXPECT_EQ(ranges, 2);  // the empty file has no range
  // The limit would catch the 3 MB body being held in memory, but not the 43-byte one; the count
  // of ranges above covers that.
  EXPECT_LT(inMemoryBytes, 2000u);
}

TEST(DataEncoding, ABodyFromAFileNeedsATransportThatTakesFileRanges) {
  evernote::Data data;
  // The path need not exist, because the write is refused for its transport: a TMemoryBuffer takes
  // bytes and knows nothing of file ranges. Throwing keeps a message without its body from going
  // out.
  data.bodyFile = http::FileRange{"/nowhere", 0, 10};
  data.isset.body = true;
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  apache::thrift::protocol::TBinaryProtocol protocol(buffer);
  EXPECT_THROW(data.write(&protocol), apache::thrift::transport::TTransportException);
}

}  // namespace
}  // namespace quillbox::upload
