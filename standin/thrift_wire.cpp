/*
 * Decodes Thrift calls from a byte view and builds the replies as strings. A call is read in two
 * steps: ReadCallHeader checks the version word and splits off the argument bytes, then
 * ReadTokenArguments or ReadCreateNoteArguments walks the argument struct. Each struct reader
 * loops over field headers until the stop byte, takes the fields whose id and type both match, and
 * passes the others to Skip so that the position stays in step. The encoders write header, fields
 * and stop bytes strictly in wire order, since nothing already written is patched afterwards.
 */
#include "standin/thrift_wire.h"

namespace quillbox::standin {

namespace {

// Deep enough for any real message; shallow enough that a hostile one
// cannot exhaust the handler's stack.
constexpr int kMaxDepth = 64;

// Run after the outer stop byte, so that a message with trailing bytes is refused rather than half
// understood.
void ExpectEnd(const WireReader& reader) {
  if (reader.Remaining() != 0) {
    throw WireError("bytes after the end of the message");
  }
}

}  // namespace

void WireReader::Need(std::size_t count) const {
  // Comparing with the bytes left, instead of adding count to the position, cannot overflow
  // however large the count is. The position never passes the end, so Remaining() does not wrap
  // either.
  if (count > Remaining()) {
    throw WireError("message ends early");
  }
}

std::uint64_t WireReader::BigEndian(std::size_t count) {
  Need(count);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Each step moves the earlier bytes up by eight bits: 01 2C becomes 1, then 0x012C, which is
    // 300. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
    // bits above.
    value = (value << 8) | static_cast<unsigned char>(bytes_[position_++]);
  }
  return value;
}

std::uint8_t WireReader::Byte() {
  return static_cast<std::uint8_t>(BigEndian(1));
}
std::int16_t WireReader::I16() {
  // Narrowed to the unsigned type of the same width first, then read as two's complement: FF FE is
  // 65534 and so -2.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(BigEndian(2)));
}
std::int32_t WireReader::I32() {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(BigEndian(4)));
}
std::int64_t WireReader::I64() {
  return static_cast<std::int64_t>(BigEndian(8));
}

std::string_view WireReader::String() {
  const std::int32_t length = I32();
  // Tested before the cast to size_t, which would turn -1 into a huge count. A length of zero is
  // valid and gives an empty view.
  if (length < 0) {
    throw WireError("negative string length");
  }
  Need(static_cast<std::size_t>(length));
  const std::string_view value = bytes_.substr(position_, static_cast<std::size_t>(length));
  position_ += static_cast<std::size_t>(length);
  return value;
}

WireReader::Field WireReader::FieldBegin() {
  Field field;
  field.type = Byte();
  // The stop byte stands alone; reading an id after it would eat two bytes of whatever follows the
  // struct. Otherwise 0B 00 01 reads as a string with field id 1.
  if (field.type != wire::kStop) {
    field.id = I16();
  }
  return field;
}

WireReader::List WireReader::ListBegin() {
  List list;
  list.elementType = Byte();
  list.size = I32();
  // Every element takes at least one byte, so a count beyond the bytes
  // left is a lie.
  if (list.size < 0 || static_cast<std::size_t>(list.size) > Remaining()) {
    throw WireError("list size out of range");
  }
  return list;
}

void WireReader::Skip(std::uint8_t type, int depth) {
  // Callers already inside a struct pass a starting depth above 0, which counts against the same
  // limit. Depth 64 is still read and 65 throws.
  if (depth > kMaxDepth) {
    throw WireError("values nested too deeply");
  }
  switch (type) {
    case wire::kBool:
    case wire::kByte:
      Need(1);
      position_ += 1;
      return;
    case wire::kI16:
      Need(2);
      position_ += 2;
      return;
    case wire::kI32:
      Need(4);
      position_ += 4;
      return;
    case wire::kI64:
    case wire::kDouble:
      Need(8);
      position_ += 8;
      return;
    case wire::kString:
      String();
      return;
    case wire::kStruct:
      // The loop is left only by the stop byte's return or by a WireError, so control never runs
      // on into the map case.
      while (true) {
        const Field field = FieldBegin();
        if (field.type == wire::kStop) {
          return;
        }
        Skip(field.type, depth + 1);
      }
    case wire::kMap: {
      // Both type codes come before the count and apply to every pair. As with lists, the count is
      // held to the bytes left, so a tiny message cannot ask for billions of rounds.
      const std::uint8_t keyType = Byte();
      const std::uint8_t valueType = Byte();
      const std::int32_t size = I32();
      if (size < 0 || static_cast<std::size_t>(size) > Remaining()) {
        throw WireError("map size out of range");
      }
      for (std::int32_t i = 0; i < size; ++i) {
        Skip(keyType, depth + 1);
        Skip(valueType, depth + 1);
      }
      return;
    }
    case wire::kSet:
    case wire::kList: {
      const List list = ListBegin();
      // The element type is judged only when an element is skipped, so an empty list passes
      // whatever its type code.
      for (std::int32_t i = 0; i < list.size; ++i) {
        Skip(list.elementType, depth + 1);
      }
      return;
    }
    default:
      // Without knowing the type there is no way to tell where the value ends, so the rest of the
      // message cannot be read.
      throw WireError("unknown type code " + std::to_string(type));
  }
}

void WireWriter::BigEndian(std::uint64_t value, int bytes) {
  // Highest byte first: 300 in two bytes is shifted by 8 to give 01, then by 0 to give 2C.
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out_.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

void WireWriter::I16(std::int16_t value) {
  BigEndian(static_cast<std::uint16_t>(value), 2);
}
void WireWriter::I32(std::int32_t value) {
  BigEndian(static_cast<std::uint32_t>(value), 4);
}
void WireWriter::I64(std::int64_t value) {
  BigEndian(static_cast<std::uint64_t>(value), 8);
}

void WireWriter::String(std::string_view value) {
  // The prefix counts bytes, not characters, and no terminator follows: "hi" goes out as 00 00 00
  // 02 68 69.
  I32(static_cast<std::int32_t>(value.size()));
  out_.append(value);
}

void WireWriter::FieldBegin(std::uint8_t type, std::int16_t id) {
  Byte(type);
  I16(id);
}

void WireWriter::ListBegin(std::uint8_t elementType, std::int32_t size) {
  Byte(elementType);
  I32(size);
}

void WireWriter::MessageBegin(std::string_view name, std::uint8_t type, std::int32_t seqid) {
  // The message type sits in the low byte of the version word, so a reply (2) starts 80 01 00 02.
  I32(static_cast<std::int32_t>(0x80010000u | type));
  String(name);
  I32(seqid);
}

CallHeader ReadCallHeader(std::string_view message) {
  WireReader reader(message);
  const auto word = static_cast<std::uint32_t>(reader.I32());
  // The low byte must be 1, a call; a reply or exception message is refused here too.
  if (word != 0x80010001u) {
    throw WireError("not a strict Thrift call (version word is not 80 01 00 01)");
  }
  CallHeader header;
  header.name = std::string(reader.String());
  header.seqid = reader.I32();
  // What has been read so far is the size less the bytes left. For listNotebooks that is 4 + 4 +
  // 13 + 4 = 25, so the arguments start at offset 25. They stay a view into the message, while the
  // name is a copy.
  header.arguments = message.substr(message.size() - reader.Remaining());
  return header;
}

std::optional<std::string_view> ReadTokenArguments(std::string_view arguments) {
  WireReader reader(arguments);
  std::optional<std::string_view> token;
  while (true) {
    const auto field = reader.FieldBegin();
    if (field.type == wire::kStop) {
      break;
    }
    // A field 1 of another type is skipped, which leaves the token empty instead of failing. If
    // the field is repeated, the last one counts.
    if (field.id == 1 && field.type == wire::kString) {
      token = reader.String();
    } else {
      reader.Skip(field.type, 1);
    }
  }
  ExpectEnd(reader);
  return token;
}

namespace {

// Starts just after the field header that announced the struct and consumes its stop byte, as the
// other struct readers here do. Fields not sent stay nullopt, so a caller can tell a missing body
// from an empty one.
DataIn ReadData(WireReader& reader) {
  DataIn data;
  while (true) {
    const auto field = reader.FieldBegin();
    if (field.type == wire::kStop) {
      return data;
    }
    if (field.id == 1 && field.type == wire::kString) {
      data.bodyHash = reader.String();
    } else if (field.id == 2 && field.type == wire::kI32) {
      data.size = reader.I32();
    } else if (field.id == 3 && field.type == wire::kString) {
      data.body = reader.String();
    } else {
      reader.Skip(field.type, 5);
    }
  }
}

void ReadResourceAttributes(WireReader& reader, ResourceIn& resource) {
  // Set before any field is read, so an attributes struct without a file name still differs from
  // none at all.
  resource.hasAttributes = true;
  while (true) {
    const auto field = reader.FieldBegin();
    if (field.type == wire::kStop) {
      return;
    }
    if (field.id == 10 && field.type == wire::kString) {
      resource.fileName = reader.String();
    } else {
      reader.Skip(field.type, 5);
    }
  }
}

ResourceIn ReadResource(WireReader& reader) {
  ResourceIn resource;
  while (true) {
    const auto field = reader.FieldBegin();
    if (field.type == wire::kStop) {
      return resource;
    }
    if (field.id == 3 && field.type == wire::kStruct) {
      resource.data = ReadData(reader);
    } else if (field.id == 4 && field.type == wire::kString) {
      resource.mime = reader.String();
    } else if (field.id == 11 && field.type == wire::kStruct) {
      ReadResourceAttributes(reader, resource);
    } else {
      reader.Skip(field.type, 4);
    }
  }
}

NoteIn ReadNote(WireReader& reader) {
  NoteIn note;
  while (true) {
    const auto field = reader.FieldBegin();
    if (field.type == wire::kStop) {
      return note;
    }
    if (field.id == 1 && field.type == wire::kString) {
      note.guid = reader.String();
    } else if (field.id == 2 && field.type == wire::kString) {
      note.title = reader.String();
    } else if (field.id == 3 && field.type == wire::kString) {
      note.content = reader.String();
    } else if (field.id == 11 && field.type == wire::kString) {
      note.notebookGuid = reader.String();
    } else if (field.id == 13 && field.type == wire::kList) {
      const auto list = reader.ListBegin();
      if (list.elementType != wire::kStruct) {
        throw WireError("Note.resources is not a list of structs");
      }
      note.hasResources = true;
      // A repeated resources field replaces the earlier list instead of adding to it.
      note.resources.clear();
      note.resourceCount = 0;
      for (std::int32_t i = 0; i < list.size; ++i) {
        if (note.resources.size() < kMaxResources) {
          note.resources.push_back(ReadResource(reader));
        } else {
          // Resources past the limit are still walked, because the note's next field begins after
          // the last of them. A list of 1200 leaves 1000 decoded and a resourceCount of 1200.
          reader.Skip(wire::kStruct, 3);
        }
        ++note.resourceCount;
      }
    } else {
      reader.Skip(field.type, 3);
    }
  }
}

}  // namespace

CreateNoteArguments ReadCreateNoteArguments(std::string_view arguments) {
  WireReader reader(arguments);
  CreateNoteArguments result;
  while (true) {
    const auto field = reader.FieldBegin();
    if (field.type == wire::kStop) {
      break;
    }
    if (field.id == 1 && field.type == wire::kString) {
      result.token = reader.String();
    } else if (field.id == 2 && field.type == wire::kStruct) {
      // The note stays nullopt when field 2 is missing or is not a struct; that is no WireError,
      // so the caller has to check.
      result.note = ReadNote(reader);
    } else {
      reader.Skip(field.type, 1);
    }
  }
  ExpectEnd(reader);
  return result;
}

namespace {

// Opens the result struct, which has no header of its own: the caller's next write must be a
// field. Field 0 carries a result, fields 1 to 3 the exceptions.
WireWriter BeginReply(std::string_view method, std::int32_t seqid) {
  WireWriter writer;
  writer.MessageBegin(method, wire::kReply, seqid);
  return writer;
}

std::string EndReply(WireWriter& writer) {
  writer.FieldStop();  // end of the result struct
  // Take moves the buffer out, so the writer is finished after this.
  return writer.Take();
}

}  // namespace

std::string EncodeStringResult(std::string_view method, std::int32_t seqid,
                               std::string_view value) {
  WireWriter w = BeginReply(method, seqid);
  w.FieldBegin(wire::kString, 0);
  w.String(value);
  return EndReply(w);
}

std::string EncodeUserException(std::string_view method, std::int32_t seqid, std::int32_t errorCode,
                                std::string_view parameter) {
  WireWriter w = BeginReply(method, seqid);
  w.FieldBegin(wire::kStruct, 1);
  w.FieldBegin(wire::kI32, 1);
  w.I32(errorCode);
  w.FieldBegin(wire::kString, 2);
  w.String(parameter);
  // Closes the exception struct; EndReply adds a second stop byte for the result struct around it.
  w.FieldStop();
  return EndReply(w);
}

std::string EncodeSystemException(std::string_view method, std::int32_t seqid,
                                  std::int32_t errorCode, std::string_view message) {
  WireWriter w = BeginReply(method, seqid);
  w.FieldBegin(wire::kStruct, 2);
  w.FieldBegin(wire::kI32, 1);
  w.I32(errorCode);
  w.FieldBegin(wire::kString, 2);
  w.String(message);
  w.FieldStop();
  return EndReply(w);
}

std::string EncodeNotFoundException(std::string_view method, std::int32_t seqid,
                                    std::string_view identifier, std::string_view key) {
  WireWriter w = BeginReply(method, seqid);
  // Field 3 marks this exception for the client. Unlike the other two it holds two strings and no
  // error code.
  w.FieldBegin(wire::kStruct, 3);
  w.FieldBegin(wire::kString, 1);
  w.String(identifier);
  w.FieldBegin(wire::kString, 2);
  w.String(key);
  w.FieldStop();
  return EndReply(w);
}

std::string EncodeApplicationException(std::string_view method, std::int32_t seqid,
                                       std::int32_t type, std::string_view message) {
  WireWriter w;
  // The exception's own fields follow the header directly, with no result struct around them, so
  // BeginReply and EndReply are not used and one stop byte ends it.
  w.MessageBegin(method, wire::kException, seqid);
  w.FieldBegin(wire::kString, 1);
  w.String(message);
  w.FieldBegin(wire::kI32, 2);
  w.I32(type);
  w.FieldStop();
  return w.Take();
}

std::string EncodeNotebookList(std::string_view method, std::int32_t seqid,
                               std::span<const NotebookOut> notebooks) {
  WireWriter w = BeginReply(method, seqid);
  w.FieldBegin(wire::kList, 0);
  w.ListBegin(wire::kStruct, static_cast<std::int32_t>(notebooks.size()));
  // List elements carry no field header; each struct runs from its first field to its stop byte,
  // and that byte alone separates it from the next. An empty span gives a list of size 0, not a
  // missing field.
  for (const auto& notebook : notebooks) {
    w.FieldBegin(wire::kString, 1);
    w.String(notebook.guid);
    w.FieldBegin(wire::kString, 2);
    w.String(notebook.name);
    w.FieldBegin(wire::kI32, 5);
    w.I32(notebook.updateSequenceNum);
    w.FieldBegin(wire::kBool, 6);
    w.Bool(notebook.defaultNotebook);
    w.FieldBegin(wire::kI64, 7);
    w.I64(notebook.serviceCreated);
    w.FieldBegin(wire::kI64, 8);
    w.I64(notebook.serviceUpdated);
    w.FieldStop();
  }
  return EndReply(w);
}

std::string EncodeCreatedNote(std::string_view method, std::int32_t seqid, const NoteOut& note) {
  WireWriter w = BeginReply(method, seqid);
  w.FieldBegin(wire::kStruct, 0);
  w.FieldBegin(wire::kString, 1);
  w.String(note.guid);
  w.FieldBegin(wire::kString, 2);
  w.String(note.title);
  // Field 3, the content in ReadNote, is left out; the reply gives only its hash and length. The
  // hash is raw bytes, which share the string type on the wire.
  w.FieldBegin(wire::kString, 4);
  w.String(note.contentHash);
  w.FieldBegin(wire::kI32, 5);
  w.I32(note.contentLength);
  w.FieldBegin(wire::kI64, 6);
  w.I64(note.created);
  w.FieldBegin(wire::kI64, 7);
  w.I64(note.updated);
  w.FieldBegin(wire::kBool, 9);
  w.Bool(true);
  w.FieldBegin(wire::kI32, 10);
  w.I32(note.updateSequenceNum);
  w.FieldBegin(wire::kString, 11);
  w.String(note.notebookGuid);
  // With no resources the field is left out altogether instead of being sent as an empty list.
  if (!note.resources.empty()) {
    w.FieldBegin(wire::kList, 13);
    w.ListBegin(wire::kStruct, static_cast<std::int32_t>(note.resources.size()));
    for (const auto& resource : note.resources) {
      w.FieldBegin(wire::kString, 1);
      w.String(resource.guid);
      w.FieldBegin(wire::kString, 2);
      w.String(resource.noteGuid);
      w.FieldBegin(wire::kStruct, 3);  // Data without its body, as the service answers
      w.FieldBegin(wire::kString, 1);
      w.String(resource.bodyHash);
      w.FieldBegin(wire::kI32, 2);
      w.I32(resource.size);
      w.FieldStop();
      w.FieldBegin(wire::kString, 4);
      w.String(resource.mime);
      w.FieldBegin(wire::kBool, 8);
      w.Bool(true);
      // The attributes struct holds only the file name here, so without one it is not sent.
      if (resource.fileName) {
        w.FieldBegin(wire::kStruct, 11);
        w.FieldBegin(wire::kString, 10);
        w.String(*resource.fileName);
        w.FieldStop();
      }
      w.FieldBegin(wire::kI32, 12);
      w.I32(resource.updateSequenceNum);
      w.FieldStop();
    }
  }
  w.FieldStop();  // end of the Note
  return EndReply(w);
}

}  // namespace quillbox::standin
