// The records' Thrift binary encoding, checked against bytes written out by
// hand from the protocol's rules: a field is its type byte, its id as two
// bytes and its value; i16/i32/i64 are big-endian; a string is a four-byte
// length and its bytes; a list is its element type byte, a four-byte count
// and the elements; a struct ends with the stop byte 00.
#include "evernote/types.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "evernote/wire_support.h"

namespace quillbox::evernote {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using quillbox::test::Hex;
using quillbox::test::ToHex;

// Writes the record through Thrift's binary protocol into an in-memory buffer and returns the
// bytes that piled up. The result can hold NUL bytes, so the tests compare it through ToHex and
// not as C text. Works for each type here that has a write method, the call arguments included.
template <typename Record>
std::string Encode(const Record& record) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol protocol(buffer);
  record.write(&protocol);
  return buffer->getBufferAsString();
}

// Decodes a notebook from `bytes`; `rest` receives what the decoder left
// unread.
Notebook Decode(const std::string& bytes, std::string* rest = nullptr) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  // The buffer has to be filled before read is called. The cast is needed because Thrift
  // transports take unsigned bytes, while a std::string holds char.
  buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                static_cast<uint32_t>(bytes.size()));
  TBinaryProtocol protocol(buffer);
  Notebook notebook;
  // If the bytes run out before the record's stop byte, this throws and the caller gets no
  // notebook. The cut-short test at the end relies on the exception passing through here.
  notebook.read(&protocol);
  // TMemoryBuffer gives back what lies between its read and write positions, so after read this is
  // exactly the undecoded tail. Tests put marker bytes behind the stop byte and look for them here
  // to prove that the decoder stopped at the right place.
  if (rest != nullptr) {
    *rest = buffer->getBufferAsString();
  }
  return notebook;
}

// Both sides are turned into the same hex form, so spaces, bars and quoted text in the expected
// string are free to group bytes for the reader. It is a macro so that a failure is reported at
// the test's own line, and it has no closing semicolon so that callers can add a message with <<.
#define EXPECT_BYTES(actual, expectedHex) EXPECT_EQ(ToHex(actual), ToHex(Hex(expectedHex)))

// One row of a table test: set changes a new record, and expected is the record's whole encoding,
// its final stop byte included. Because the whole encoding is compared, a second member slipping
// onto the wire fails the row too.
template <typename Record>
struct MemberCase {
  const char* member;
  // Has to fill in the value and also turn on its isset flag. The flag is a separate member that a
  // plain assignment to the value leaves alone.
  std::function<void(Record&)> set;
  const char* expected;
};

TEST(NoteEncoding, NewNoteIsOnlyTheStopByte) {
  // The stop byte alone shows that a new note starts with no flag on that would put a field on the
  // wire.
  EXPECT_BYTES(Encode(Note()), "00");
}

TEST(NoteEncoding, EachMemberAloneCarriesItsIdAndType) {
  const MemberCase<Note> cases[] = {
      {"guid",
       [](Note& n) {
         n.guid = "g";
         n.isset.guid = true;
       },
       "0b 0001 00000001 'g' 00"},
      {"title",
       [](Note& n) {
         n.title = "t";
         n.isset.title = true;
       },
       "0b 0002 00000001 't' 00"},
      {"content",
       [](Note& n) {
         n.content = "c";
         n.isset.content = true;
       },
       "0b 0003 00000001 'c' 00"},
      {"contentHash",
       [](Note& n) {
         // Raw bytes and not hex text: the length on the wire is 2, one for each byte.
         n.contentHash = Hex("01 02");
         n.isset.contentHash = true;
       },
       "0b 0004 00000002 01 02 00"},
      {"contentLength",
       [](Note& n) {
         n.contentLength = 7;
         n.isset.contentLength = true;
       },
       "08 0005 00000007 00"},
      {"created",
       [](Note& n) {
         // Eight different bytes, so a wrong byte order or a value cut to 32 bits would show in
         // the result.
         n.created = 0x0102030405060708;
         n.isset.created = true;
       },
       "0a 0006 0102030405060708 00"},
      {"updated",
       [](Note& n) {
         // Minus one is all ones in two's complement, which gives eight ff bytes and checks that
         // the sign fills the full 64 bits.
         n.updated = -1;
         n.isset.updated = true;
       },
       "0a 0007 ffffffffffffffff 00"},
      {"deleted",
       [](Note& n) {
         n.deleted = 1;
         n.isset.deleted = true;
       },
       "0a 0008 0000000000000001 00"},
      {"active",
       [](Note& n) {
         n.active = true;
         n.isset.active = true;
       },
       "02 0009 01 00"},
      {"updateSequenceNum",
       [](Note& n) {
         n.updateSequenceNum = 0x01020304;
         n.isset.updateSequenceNum = true;
       },
       "08 000a 01020304 00"},
      {"notebookGuid",
       [](Note& n) {
         n.notebookGuid = "n";
         n.isset.notebookGuid = true;
       },
       "0b 000b 00000001 'n' 00"},
      {"tagGuids",
       [](Note& n) {
         // Each element carries its own length: after element type 0b and count 2 come 00000001
         // 'a' and 00000001 'b'. The final 00 ends the note, since a list has no end mark.
         n.tagGuids = {"a", "b"};
         n.isset.tagGuids = true;
       },
       "0f 000c 0b 00000002 00000001 'a' 00000001 'b' 00"},
      {"resources",
       [](Note& n) {
         // The one resource is new, so it encodes as its own stop byte. The expected text
         // therefore ends in two 00 bytes, the first closing the resource and the second the note.
         n.resources.resize(1);
         n.isset.resources = true;
       },
       "0f 000d 0c 00000001 00 00"},
      {"tagNames",
       [](Note& n) {
         n.tagNames = {"x"};
         n.isset.tagNames = true;
       },
       "0f 000f 0b 00000001 00000001 'x' 00"},
  };
  for (const auto& c : cases) {
    // A new note for each row, because flags left on by an earlier row would add that row's field
    // to this one's bytes.
    Note note;
    c.set(note);
    EXPECT_BYTES(Encode(note), c.expected) << c.member;
  }
}

TEST(NoteEncoding, AttributesAreNeverSent) {
  Note plain;
  plain.title = "T";
  plain.isset.title = true;
  // Copied before the attributes are filled in, so the two notes differ in nothing but the
  // attributes.
  Note withAttributes = plain;
  withAttributes.attributes.author = "someone";
  withAttributes.attributes.isset.author = true;
  // Both levels are flagged, the author inside the attributes and the attributes inside the note.
  // The missing field then comes from the encoder's choice and not from a flag left off.
  withAttributes.isset.attributes = true;
  EXPECT_BYTES(Encode(withAttributes), "0b 0002 00000001 'T' 00");
  EXPECT_EQ(Encode(withAttributes), Encode(plain));
}

// The flag decides whether the list is sent, not its size. An unflagged empty list leaves no
// bytes, while this one still names its element type 0c and a count of 0.
TEST(NoteEncoding, EmptyResourceListWithItsFlagIsACountOfZero) {
  Note note;
  note.isset.resources = true;
  EXPECT_BYTES(Encode(note), "0f 000d 0c 00000000 00");
}

TEST(NoteEncoding, FieldsGoInIdOrderWithNestedRecords) {
  Note note;
  note.title = "Scan";
  note.content = "<en-note/>";
  note.isset.title = note.isset.content = note.isset.resources = true;
  Resource resource;
  resource.data.bodyHash = Hex("0a 0b");
  resource.data.size = 3;
  resource.data.body = "abc";
  resource.data.isset.bodyHash = resource.data.isset.size = resource.data.isset.body = true;
  resource.mime = "image/png";
  resource.attributes.fileName = "a.png";
  resource.attributes.isset.fileName = true;
  resource.isset.data = resource.isset.mime = resource.isset.attributes = true;
  // Two copies of one resource, so the second must start right after the first one's stop byte.
  // Leaving out or doubling a nested stop byte would shift everything behind it.
  note.resources = {resource, resource};

  // The first 00 closes the nested data struct, the one after 'a.png' closes the attributes, and
  // the last closes the resource. Lengths count characters: 'image/png' is 9 and 'a.png' is 5.
  // Adjacent literals join without a space, which does no harm because the digits are still read
  // in pairs.
  const std::string resourceBytes =
      "0c 0003 | 0b 0001 00000002 0a 0b | 08 0002 00000003 | 0b 0003 00000003 'abc' | 00"
      "0b 0004 00000009 'image/png'"
      "0c 000b | 0b 000a 00000005 'a.png' | 00"
      "00";
  EXPECT_BYTES(Encode(note),
               "0b 0002 00000004 'Scan'"
               "0b 0003 0000000a '<en-note/>'"
               "0f 000d 0c 00000002" +
                   resourceBytes + resourceBytes + "00");
}

TEST(ResourceEncoding, EachMemberAloneCarriesItsIdAndType) {
  const MemberCase<Resource> cases[] = {
      {"guid",
       [](Resource& r) {
         r.guid = "g";
         r.isset.guid = true;
       },
       "0b 0001 00000001 'g' 00"},
      {"noteGuid",
       [](Resource& r) {
         r.noteGuid = "n";
         r.isset.noteGuid = true;
       },
       "0b 0002 00000001 'n' 00"},
      {"data",
       [](Resource& r) {
         // A nested record needs flags at two levels: r.isset.data puts field 3 on the wire, and
         // data.isset.size puts the size inside it. The two closing 00 bytes end the data and then
         // the resource.
         r.data.size = 3;
         r.data.isset.size = true;
         r.isset.data = true;
       },
       "0c 0003 08 0002 00000003 00 00"},
      {"mime",
       [](Resource& r) {
         r.mime = "m";
         r.isset.mime = true;
       },
       "0b 0004 00000001 'm' 00"},
      {"width",
       [](Resource& r) {
         // An i16 takes two bytes: 640 is 0x0280, so 02 comes before 80.
         r.width = 640;
         r.isset.width = true;
       },
       "06 0005 0280 00"},
      {"height",
       [](Resource& r) {
         // Minus two as a 16-bit two's complement number is fffe, which checks that negative
         // values keep their sign bits.
         r.height = -2;
         r.isset.height = true;
       },
       "06 0006 fffe 00"},
      {"duration",
       [](Resource& r) {
         r.duration = 1;
         r.isset.duration = true;
       },
       "06 0007 0001 00"},
      {"active",
       [](Resource& r) {
         // A false value is still sent when its flag is on. Of the two 00 bytes at the end, the
         // first is the value and the second the stop byte.
         r.active = false;
         r.isset.active = true;
       },
       "02 0008 00 00"},
      {"recognition", [](Resource& r) { r.isset.recognition = true; }, "0c 0009 00 00"},
      {"attributes",
       [](Resource& r) {
         r.attributes.fileName = "f";
         r.attributes.isset.fileName = true;
         r.isset.attributes = true;
       },
       "0c 000b 0b 000a 00000001 'f' 00 00"},
      {"updateSequenceNum",
       [](Resource& r) {
         r.updateSequenceNum = 5;
         r.isset.updateSequenceNum = true;
       },
       "08 000c 00000005 00"},
      {"alternateData",
       [](Resource& r) {
         // The alternate data uses the same nested layout as field 3, so its hash goes out as
         // field 1 inside field 000d.
         r.alternateData.bodyHash = "h";
         r.alternateData.isset.bodyHash = true;
         r.isset.alternateData = true;
       },
       "0c 000d 0b 0001 00000001 'h' 00 00"},
  };
  for (const auto& c : cases) {
    Resource resource;
    c.set(resource);
    EXPECT_BYTES(Encode(resource), c.expected) << c.member;
  }
}

TEST(ResourceEncoding, AttributesFlagWithNothingInsideIsAnEmptyStruct) {
  Resource resource;
  resource.isset.attributes = true;
  EXPECT_BYTES(Encode(resource), "0c 000b 00 00");
}

TEST(DataEncoding, EachMemberAloneCarriesItsIdAndType) {
  const MemberCase<Data> cases[] = {
      {"bodyHash",
       [](Data& d) {
         d.bodyHash = Hex("d4 1d");
         d.isset.bodyHash = true;
       },
       "0b 0001 00000002 d4 1d 00"},
      {"size",
       [](Data& d) {
         // The largest i32, which must fill its four bytes without turning negative.
         d.size = 0x7fffffff;
         d.isset.size = true;
       },
       "08 0002 7fffffff 00"},
      {"body with a NUL",
       [](Data& d) {
         // The explicit length 3 is needed: built from the literal alone, the string would end at
         // the NUL and hold just "a". The expected bytes 61 00 62 show that the NUL is kept as
         // data, and the last 00 is the stop byte.
         d.body = std::string("a\0b", 3);
         d.isset.body = true;
       },
       "0b 0003 00000003 61 00 62 00"},
      {"empty body", [](Data& d) { d.isset.body = true; }, "0b 0003 00000000 00"},
  };
  for (const auto& c : cases) {
    Data data;
    c.set(data);
    EXPECT_BYTES(Encode(data), c.expected) << c.member;
  }
}

TEST(ResourceAttributesEncoding, OnlyFileNameIsSentWhateverElseIsSet) {
  ResourceAttributes attributes;
  attributes.sourceURL = "http://x";
  attributes.timestamp = 5;
  attributes.latitude = attributes.longitude = attributes.altitude = 1.5;
  attributes.cameraMake = attributes.cameraModel = attributes.recoType = "c";
  attributes.clientWillIndex = attributes.attachment = true;
  attributes.applicationData.keysOnly = {"k"};
  attributes.applicationData.isset.keysOnly = true;
  // The flags are filled by position, so this list depends on the order in which they are
  // declared. The single false is the tenth and belongs to fileName, which is set further down; a
  // reordered flag struct would switch on the wrong members here.
  attributes.isset = {true, true, true, true, true, true, true, true, true, false, true, true};
  // Eleven flags are on and still no field goes out, so for these members the encoder does not
  // follow the flags.
  EXPECT_BYTES(Encode(attributes), "00");

  attributes.fileName = "scan 1.pdf";
  attributes.isset.fileName = true;
  EXPECT_BYTES(Encode(attributes), "0b 000a 0000000a 'scan 1.pdf' 00");
}

TEST(CreateNoteArgs, BothFieldsAreAlwaysSent) {
  const std::string emptyToken;
  const Note newNote;
  // Holds pointers to the token and the note, not copies, so both must stay alive until Encode
  // returns. There are no flags here: an empty token goes out with length 0 and a new note as a
  // bare stop byte.
  NoteStore_createNote_pargs args;
  args.authenticationToken = &emptyToken;
  args.note = &newNote;
  EXPECT_BYTES(Encode(args), "0b 0001 00000000 | 0c 0002 00 | 00");

  const std::string token = "S=s1:U=1";
  Note note;
  note.title = "x";
  note.isset.title = true;
  // The same args object is used again, so both pointers have to be moved to the new values before
  // encoding.
  args.authenticationToken = &token;
  args.note = &note;
  EXPECT_BYTES(Encode(args), "0b 0001 00000008 'S=s1:U=1' | 0c 0002 0b 0002 00000001 'x' 00 | 00");
}

// Gives booleans as words, so that the cases below can compare each member as text, whatever its
// type.
std::string Shown(bool value) {
  return value ? "true" : "false";
}

TEST(NotebookDecoding, EveryKnownFieldIsRead) {
  // Each known field on the wire, and the member it fills, shown as text.
  struct Case {
    const char* member;
    // Holds the field without the record's stop byte, so that it can be decoded alone with "00"
    // added or joined with the other fields into one record.
    const char* bytes;
    std::function<std::string(const Notebook&)> shown;
    std::string expected;
    // A pointer to one flag inside Isset. It lets a single loop check a field's own flag and the
    // flags of all the other cases.
    bool Notebook::Isset::*flag;
  };
  // The rows must stay in rising id order, because they are joined as they stand to build the
  // record with every field.
  const Case cases[] = {
      {"guid", "0b 0001 00000002 'g1'", [](const Notebook& n) { return n.guid; }, "g1",
       &Notebook::Isset::guid},
      {"name", "0b 0002 00000003 'Ink'", [](const Notebook& n) { return n.name; }, "Ink",
       &Notebook::Isset::name},
      {"updateSequenceNum", "08 0005 0000002a",
       [](const Notebook& n) { return std::to_string(n.updateSequenceNum); }, "42",
       &Notebook::Isset::updateSequenceNum},
      {"defaultNotebook", "02 0006 01", [](const Notebook& n) { return Shown(n.defaultNotebook); },
       "true", &Notebook::Isset::defaultNotebook},
      {"serviceCreated", "0a 0007 0000000000000064",
       [](const Notebook& n) { return std::to_string(n.serviceCreated); }, "100",
       &Notebook::Isset::serviceCreated},
      {"serviceUpdated", "0a 0008 00000000000000c8",
       [](const Notebook& n) { return std::to_string(n.serviceUpdated); }, "200",
       &Notebook::Isset::serviceUpdated},
      // A nested record is there, but its contents are not taken in (here
      // and below).
      {"publishing", "0c 000a | 0b 0001 00000001 'u' 00",
       [](const Notebook& n) { return n.publishing.uri + Shown(n.publishing.isset.uri); }, "false",
       &Notebook::Isset::publishing},
      {"published", "02 000b 01", [](const Notebook& n) { return Shown(n.published); }, "true",
       &Notebook::Isset::published},
      {"stack", "0b 000c 00000001 'S'", [](const Notebook& n) { return n.stack; }, "S",
       &Notebook::Isset::stack},
      {"sharedNotebookIds", "0f 000d 0a 00000002 0000000000000001 ffffffffffffffff",
       [](const Notebook& n) {
         // Each id is followed by a semicolon, so the values 1 and -1 become "1;-1;". A wrong
         // count, order or sign would change the text.
         std::string ids;
         for (const int64_t id : n.sharedNotebookIds) {
           ids += std::to_string(id) + ";";
         }
         return ids;
       },
       "1;-1;", &Notebook::Isset::sharedNotebookIds},
      // Three records, each new: what the wire held for them is not taken in.
      {"sharedNotebooks",
       "0f 000e 0c 00000003 | 00 | 08 0002 00000007 00 | 0b 0004 00000001 'e' 00",
       [](const Notebook& n) {
         // Each record becomes one bracket holding its userId flag and its email. Had the wire
         // contents been kept, a true or the letter e would appear between the brackets.
         std::string records;
         for (const SharedNotebook& shared : n.sharedNotebooks) {
           records += "[" + Shown(shared.isset.userId) + shared.email + "]";
         }
         return records;
       },
       "[false][false][false]", &Notebook::Isset::sharedNotebooks},
      {"businessNotebook", "0c 000f | 02 0003 01 00",
       [](const Notebook& n) { return Shown(n.businessNotebook.recommended); }, "false",
       &Notebook::Isset::businessNotebook},
      {"contact", "0c 0010 | 0b 0002 00000001 'x' 0c 000f 00 00",
       [](const Notebook& n) { return n.contact.username + Shown(n.contact.isset.attributes); },
       "false", &Notebook::Isset::contact},
      {"restrictions", "0c 0011 | 02 0001 01 00",
       [](const Notebook& n) { return Shown(n.restrictions.noReadNotes); }, "false",
       &Notebook::Isset::restrictions},
  };

  // Each field alone fills its member and sets only its own flag.
  std::string all;
  for (const Case& c : cases) {
    all += c.bytes;
    // The std::string is needed because two C strings cannot be joined with +.
    const Notebook alone = Decode(Hex(std::string(c.bytes) + "00"));
    EXPECT_EQ(c.shown(alone), c.expected) << c.member;
    for (const Case& other : cases) {
      // Both loops hold references into the same array, so the addresses are equal just when other
      // is the field that was sent. With 14 cases this makes 196 checks, and a decoder that set a
      // neighbour's flag would fail with both names in the message.
      EXPECT_EQ(alone.isset.*other.flag, &other == &c) << other.member << " with " << c.member;
    }
  }
  // All of them in one record, in id order, read the same.
  const Notebook together = Decode(Hex(all + "00"));
  // Decoding the fields in a row also checks that each one uses up exactly its own bytes. One byte
  // too many or too few would garble the fields behind it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown(together), c.expected) << c.member << " among the others";
    EXPECT_TRUE(together.isset.*c.flag) << c.member << " among the others";
  }
}

// The decoder has to skip such a value by the type given on the wire, not by the type the member
// expects. For guid as 08 0001 00000005 that means four bytes, where reading it as a string would
// take the 5 for a length.
TEST(NotebookDecoding, AFieldWithAnotherWireTypeIsSkippedAndLeftUnset) {
  struct Case {
    const char* field;
    bool Notebook::Isset::*flag;
  };
  const Case cases[] = {
      {"08 0001 00000005", &Notebook::Isset::guid},
      {"0b 0005 00000001 'x'", &Notebook::Isset::updateSequenceNum},
      {"08 0006 00000001", &Notebook::Isset::defaultNotebook},
      {"0b 0007 00000001 'x'", &Notebook::Isset::serviceCreated},
      {"08 000a 00000001", &Notebook::Isset::publishing},
      {"0c 000b 02 0001 01 00", &Notebook::Isset::published},
      {"0f 000c 0b 00000001 00000001 'x'", &Notebook::Isset::stack},
      {"0c 000d 00", &Notebook::Isset::sharedNotebookIds},
      {"0c 000e 0a 0001 0000000000000001 00", &Notebook::Isset::sharedNotebooks},
      {"0f 000f 0c 00000001 00", &Notebook::Isset::businessNotebook},
      {"0b 0010 00000000", &Notebook::Isset::contact},
      {"02 0011 01", &Notebook::Isset::restrictions},
  };
  for (const auto& c : cases) {
    // The name behind the mismatched field is the probe: it comes out as "N" just when the skip
    // ended on the right byte.
    const Notebook notebook = Decode(Hex(std::string(c.field) + "0b 0002 00000001 'N' 00"));
    EXPECT_FALSE(notebook.isset.*c.flag) << c.field;
    EXPECT_EQ(notebook.name, "N") << c.field;
  }
  // A guid field arriving as i32 leaves the text empty too.
  EXPECT_EQ(Decode(Hex("08 0001 00000005 00")).guid, "");
}

TEST(NotebookDecoding, UnknownIdsAroundKnownFieldsAreSkipped) {
  // Id 3 comes before id 1 here, so the decoder must not count on rising ids. The unknown values
  // cover a string, an i32, a struct with a list inside and a list of structs, which need
  // different ways of skipping.
  const Notebook notebook =
      Decode(Hex("0b 0003 00000002 'zz'"
                 "0b 0001 00000002 'g1'"
                 "08 0004 00000009"
                 "0b 0002 00000001 'N'"
                 "0c 0009 | 0b 0001 00000001 'q' 0f 0002 08 00000002 00000001 00000002 00"
                 "08 0005 00000007"
                 "0f 0012 0c 00000002 | 00 | 0a 0001 0000000000000001 00"
                 "02 0006 01"
                 "00"));
  EXPECT_EQ(notebook.guid, "g1");
  EXPECT_EQ(notebook.name, "N");
  EXPECT_EQ(notebook.updateSequenceNum, 7);
  EXPECT_TRUE(notebook.defaultNotebook);
  // These three flags belong to known ids that the input does not hold, though unknown ids 9 and
  // 0x12 lie close to them. They must stay off.
  EXPECT_FALSE(notebook.isset.publishing);
  EXPECT_FALSE(notebook.isset.sharedNotebooks);
  EXPECT_FALSE(notebook.isset.stack);
}

TEST(NotebookDecoding, NestedRecordsAreSkippedWithTheFlagSetAndLaterFieldsRead) {
  // Each nested struct holds fields of its own, nested once more, so a skip
  // that stops early or late would misread the field after it.
  struct Case {
    const char* field;
    bool Notebook::Isset::*flag;
  };
  const Case cases[] = {
      {"0c 000a | 0b 0001 00000003 'uri' 08 0002 00000001 00", &Notebook::Isset::publishing},
      {"0c 000f | 0b 0001 00000001 'd' 08 0002 00000002 02 0003 01 00",
       &Notebook::Isset::businessNotebook},
      {"0c 0010 | 08 0001 00000001 0c 000f | 0f 0005 0b 00000001 00000001 'p' 00"
       "0c 0010 | 0a 0001 0000000000000001 00 00",
       &Notebook::Isset::contact},
      {"0c 0011 | 02 0001 01 02 0012 00 08 0013 00000001 00", &Notebook::Isset::restrictions},
  };
  for (const auto& c : cases) {
    std::string rest;
    // The field under test sits between a name and a stack, and the byte ee follows the record's
    // stop byte. A skip that ended at an inner stop byte would leave more than ee unread, or
    // misread the stack.
    const Notebook notebook = Decode(
        Hex("0b 0002 00000001 'N'" + std::string(c.field) + "0b 000c 00000002 'St' 00 ee"), &rest);
    EXPECT_TRUE(notebook.isset.*c.flag) << c.field;
    EXPECT_EQ(notebook.stack, "St") << c.field;
    EXPECT_EQ(notebook.name, "N") << c.field;
    EXPECT_EQ(ToHex(rest), "ee") << c.field;
  }
  const Notebook withContact =
      Decode(Hex("0c 0010 | 0b 0002 00000005 'alice' 08 0001 00000001 00 00"));
  // The flag for the contact tells that the field was on the wire, not that its members were
  // filled. Code that reads a notebook must not take contact.isset for proof of a username.
  EXPECT_TRUE(withContact.contact.username.empty());
  EXPECT_FALSE(withContact.contact.isset.username);
  EXPECT_FALSE(withContact.contact.isset.id);
}

TEST(NotebookDecoding, SharedNotebooksBecomeNewRecordsAndReadingGoesOnAfterTheList) {
  std::string rest;
  const Notebook notebook = Decode(Hex("0f 000e 0c 00000003"
                                       "| 0a 0001 0000000000000005 00"
                                       "| 0b 0004 00000003 'a@b' 00"
                                       "| 02 0005 01 00"
                                       "0b 0002 00000001 'N'"
                                       "00 ee ff"),
                                   &rest);
  // An assertion that ends the test, since the loop below would pass without checking anything if
  // the list were empty.
  ASSERT_EQ(notebook.sharedNotebooks.size(), 3u);
  for (const SharedNotebook& shared : notebook.sharedNotebooks) {
    // The first element carried the i64 value 5 and the second the text 'a@b'. Zero and empty text
    // show that the elements were stepped over and new records put in their place.
    EXPECT_EQ(shared.id, 0);
    EXPECT_FALSE(shared.isset.id);
    EXPECT_TRUE(shared.email.empty());
  }
  EXPECT_TRUE(notebook.isset.sharedNotebooks);
  EXPECT_EQ(notebook.name, "N");
  EXPECT_EQ(ToHex(rest), "ee ff");

  // The elements' type is not checked: three i32 values are three records.
  EXPECT_EQ(Decode(Hex("0f 000e 08 00000003 00000001 00000002 00000003 00")).sharedNotebooks.size(),
            3u);
}

TEST(NotebookDecoding, ListsAndRepeatedFieldsTakeTheLastValueAsAnnounced) {
  const Notebook notebook =
      Decode(Hex("0b 0002 00000001 'a' 0b 0002 00000001 'b'"
                 // sharedNotebookIds twice; the second announces i32 elements, which
                 // are read as i64 all the same.
                 "0f 000d 0a 00000002 0000000000000001 0000000000000002"
                 "0f 000d 08 00000001 0000000000000009"
                 "0f 000e 0c 00000002 00 00 | 0f 000e 0c 00000000"
                 "00"));
  EXPECT_EQ(notebook.name, "b");
  // The second list replaces the first. If it were appended, the result would be 1, 2, 9.
  EXPECT_THAT(notebook.sharedNotebookIds, ::testing::ElementsAre(9));
  // The second list has a count of 0 and clears the two records read before it, yet the flag stays
  // on because the field did arrive.
  EXPECT_TRUE(notebook.sharedNotebooks.empty());
  EXPECT_TRUE(notebook.isset.sharedNotebooks);
}

TEST(NotebookDecoding, ARecordCutShortIsATransportError) {
  // The cases break off at different depths: a string that announces 5 bytes and has 2, a list of
  // two ids that holds one, and a complete guid field with no stop byte. The last shows that whole
  // fields are not enough, as the record itself must be closed.
  for (const char* bytes : {"", "0b 0002 00000005 'ab'", "0f 000d 0a 00000002 0000000000000001",
                            "0b 0001 00000001 'g'"}) {
    EXPECT_THROW(Decode(Hex(bytes)), apache::thrift::transport::TTransportException) << bytes;
  }
}

}  // namespace
}  // namespace quillbox::evernote
