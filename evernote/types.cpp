/*
 * Encodes a note with its resources as Thrift structs for the createNote call, and decodes the
 * notebooks that listNotebooks returns. Writing starts in NoteStore_createNote_pargs::write and
 * goes down through Note, Resource and Data, each struct sending its fields straight to the
 * protocol it is handed. An optional field goes out when its isset flag is true, so a value stored
 * without its flag stays behind. Notebook::read works the other way round and sets the flag of
 * each field it accepts. The byte counts returned are sums that SendCreateNote and ListNotebooks
 * ignore.
 */
#include "evernote/types.h"

#include <limits>

#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "evernote/http_transport.h"

namespace quillbox::evernote {

namespace {

using apache::thrift::protocol::TInputRecursionTracker;
using apache::thrift::protocol::TOutputRecursionTracker;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TTransportException;

// The binary protocol carries string and list sizes as signed 32-bit
// numbers; anything longer would go out with a wrong length.
// 64 bits wide, so a file range longer than a 32-bit size_t holds is
// refused rather than cut short before the check.
void CheckWireSize(uint64_t size) {
  // The limit itself passes: 2147483647 is accepted, 2147483648 throws.
  if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    throw TProtocolException(TProtocolException::SIZE_LIMIT, "value too long for the wire");
  }
}

// The size is checked before the field header, so a refused value leaves nothing of its field on
// the wire. In the binary protocol the name is not sent: "abc" takes 3 bytes of header (type and
// id), 4 of length and 3 of text, so 10 is returned.
uint32_t WriteStringField(TProtocol* oprot, const char* name, int16_t id,
                          const std::string& value) {
  CheckWireSize(value.size());
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_STRING, id);
  n += oprot->writeString(value);
  return n + oprot->writeFieldEnd();
}

// Meant for raw bytes such as hashes. The binary protocol encodes them just like a string and has
// no type code of their own, hence T_STRING in the header.
uint32_t WriteBinaryField(TProtocol* oprot, const char* name, int16_t id,
                          const std::string& value) {
  CheckWireSize(value.size());
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_STRING, id);
  n += oprot->writeBinary(value);
  return n + oprot->writeFieldEnd();
}

uint32_t WriteI16Field(TProtocol* oprot, const char* name, int16_t id, int16_t value) {
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_I16, id);
  n += oprot->writeI16(value);
  return n + oprot->writeFieldEnd();
}

uint32_t WriteI32Field(TProtocol* oprot, const char* name, int16_t id, int32_t value) {
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_I32, id);
  n += oprot->writeI32(value);
  return n + oprot->writeFieldEnd();
}

uint32_t WriteI64Field(TProtocol* oprot, const char* name, int16_t id, int64_t value) {
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_I64, id);
  n += oprot->writeI64(value);
  return n + oprot->writeFieldEnd();
}

uint32_t WriteBoolField(TProtocol* oprot, const char* name, int16_t id, bool value) {
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_BOOL, id);
  n += oprot->writeBool(value);
  return n + oprot->writeFieldEnd();
}

// Record needs a const write(TProtocol*) that returns its byte count and ends with a stop byte,
// since a nested struct has no length in front and the reader finds its end by that byte.
template <typename Record>
uint32_t WriteStructField(TProtocol* oprot, const char* name, int16_t id, const Record& value) {
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_STRUCT, id);
  n += value.write(oprot);
  return n + oprot->writeFieldEnd();
}

// An empty list is still sent, as a 3-byte field header plus 5 bytes for element type and count.
// With "a" and "bc" the total is 3 + 5 + 5 + 6 = 19 bytes, as each element has its own 4-byte
// length but no field header.
uint32_t WriteStringListField(TProtocol* oprot, const char* name, int16_t id,
                              const std::vector<std::string>& values) {
  CheckWireSize(values.size());
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_LIST, id);
  n += oprot->writeListBegin(apache::thrift::protocol::T_STRING,
                             static_cast<uint32_t>(values.size()));
  for (const std::string& value : values) {
    CheckWireSize(value.size());
    n += oprot->writeString(value);
  }
  n += oprot->writeListEnd();
  return n + oprot->writeFieldEnd();
}

// Call it once, after a struct's last field: the stop byte is what ends a reader's field loop, as
// T_STOP does in Notebook::read. Without it the reader would take whatever follows for another
// field.
uint32_t EndStruct(TProtocol* oprot) {
  uint32_t n = oprot->writeFieldStop();
  return n + oprot->writeStructEnd();
}

}  // namespace

uint32_t ResourceAttributes::write(TProtocol* oprot) const {
  // Counts this struct towards the protocol's nesting limit until the method returns, and throws
  // if the limit is exceeded. A createNote call goes four deep: arguments, note, resource, data.
  TOutputRecursionTracker tracker(*oprot);
  uint32_t n = oprot->writeStructBegin("ResourceAttributes");
  if (isset.fileName) {
    n += WriteStringField(oprot, "fileName", 10, fileName);
  }
  return n + EndStruct(oprot);
}

namespace {

// A binary field whose bytes are a run of a file: the field header and the
// length as the binary protocol writes them for a string, then the range in
// place of the bytes, so the wire carries exactly what writeBinary would.
uint32_t WriteFileBodyField(TProtocol* oprot, const char* name, int16_t id,
                            const http::FileRange& range) {
  // The file range bypasses the protocol, so the concrete transport is needed; any other kind is
  // refused before a byte of the field is written. The raw pointer stays valid after the temporary
  // shared_ptr is gone because the protocol holds its own reference.
  auto* transport = dynamic_cast<ThriftHttpTransport*>(oprot->getTransport().get());
  if (transport == nullptr) {
    throw TTransportException(TTransportException::NOT_OPEN,
                              "this transport cannot send a body from a file");
  }
  CheckWireSize(range.length);
  uint32_t n = oprot->writeFieldBegin(name, apache::thrift::protocol::T_STRING, id);
  // CheckWireSize has already limited the length to the int32_t range, so the cast keeps its
  // value. The length has to go out before the range, because the receiver uses it to tell where
  // the body ends.
  n += oprot->writeI32(static_cast<int32_t>(range.length));
  transport->writeFileRange(range);
  n += static_cast<uint32_t>(range.length);
  return n + oprot->writeFieldEnd();
}

}  // namespace

// Hash, size and body are sent as stored; nothing here derives the first two from the body, so
// whoever fills the struct must keep them in step, also when the body comes from a file.
uint32_t Data::write(TProtocol* oprot) const {
  TOutputRecursionTracker tracker(*oprot);
  uint32_t n = oprot->writeStructBegin("Data");
  if (isset.bodyHash) {
    n += WriteBinaryField(oprot, "bodyHash", 1, bodyHash);
  }
  if (isset.size) {
    n += WriteI32Field(oprot, "size", 2, size);
  }
  if (isset.body) {
    // A file range takes precedence over the in-memory body when both are there. Either way
    // isset.body must be true, or no body is sent at all.
    n += bodyFile ? WriteFileBodyField(oprot, "body", 3, *bodyFile)
                  : WriteBinaryField(oprot, "body", 3, body);
  }
  return n + EndStruct(oprot);
}

// Fields go out in ascending id order, each under its own flag; id 10 is not written.
uint32_t Resource::write(TProtocol* oprot) const {
  TOutputRecursionTracker tracker(*oprot);
  uint32_t n = oprot->writeStructBegin("Resource");
  if (isset.guid) {
    n += WriteStringField(oprot, "guid", 1, guid);
  }
  if (isset.noteGuid) {
    n += WriteStringField(oprot, "noteGuid", 2, noteGuid);
  }
  // The outer flag alone decides whether the nested struct is sent. If none of its own flags is
  // set, it still takes 4 bytes: the field header and the nested stop byte.
  if (isset.data) {
    n += WriteStructField(oprot, "data", 3, data);
  }
  if (isset.mime) {
    n += WriteStringField(oprot, "mime", 4, mime);
  }
  if (isset.width) {
    n += WriteI16Field(oprot, "width", 5, width);
  }
  if (isset.height) {
    n += WriteI16Field(oprot, "height", 6, height);
  }
  if (isset.duration) {
    n += WriteI16Field(oprot, "duration", 7, duration);
  }
  if (isset.active) {
    n += WriteBoolField(oprot, "active", 8, active);
  }
  if (isset.recognition) {
    n += WriteStructField(oprot, "recognition", 9, recognition);
  }
  if (isset.attributes) {
    n += WriteStructField(oprot, "attributes", 11, attributes);
  }
  if (isset.updateSequenceNum) {
    n += WriteI32Field(oprot, "updateSequenceNum", 12, updateSequenceNum);
  }
  if (isset.alternateData) {
    n += WriteStructField(oprot, "alternateData", 13, alternateData);
  }
  return n + EndStruct(oprot);
}

// The flags are the sole record of what the caller filled in, so a zero timestamp or an empty
// title is sent if flagged. contentHash and contentLength are not computed from content here.
uint32_t Note::write(TProtocol* oprot) const {
  TOutputRecursionTracker tracker(*oprot);
  uint32_t n = oprot->writeStructBegin("Note");
  if (isset.guid) {
    n += WriteStringField(oprot, "guid", 1, guid);
  }
  if (isset.title) {
    n += WriteStringField(oprot, "title", 2, title);
  }
  if (isset.content) {
    n += WriteStringField(oprot, "content", 3, content);
  }
  if (isset.contentHash) {
    n += WriteBinaryField(oprot, "contentHash", 4, contentHash);
  }
  if (isset.contentLength) {
    n += WriteI32Field(oprot, "contentLength", 5, contentLength);
  }
  if (isset.created) {
    n += WriteI64Field(oprot, "created", 6, created);
  }
  if (isset.updated) {
    n += WriteI64Field(oprot, "updated", 7, updated);
  }
  if (isset.deleted) {
    n += WriteI64Field(oprot, "deleted", 8, deleted);
  }
  if (isset.active) {
    n += WriteBoolField(oprot, "active", 9, active);
  }
  if (isset.updateSequenceNum) {
    n += WriteI32Field(oprot, "updateSequenceNum", 10, updateSequenceNum);
  }
  if (isset.notebookGuid) {
    n += WriteStringField(oprot, "notebookGuid", 11, notebookGuid);
  }
  if (isset.tagGuids) {
    n += WriteStringListField(oprot, "tagGuids", 12, tagGuids);
  }
  if (isset.resources) {
    // Written out here because the elements are structs, which WriteStringListField cannot take.
    // The elements have no field header or length of their own; each one's stop byte marks where
    // the next begins.
    CheckWireSize(resources.size());
    n += oprot->writeFieldBegin("resources", apache::thrift::protocol::T_LIST, 13);
    n += oprot->writeListBegin(apache::thrift::protocol::T_STRUCT,
                               static_cast<uint32_t>(resources.size()));
    for (const Resource& resource : resources) {
      n += resource.write(oprot);
    }
    n += oprot->writeListEnd();
    n += oprot->writeFieldEnd();
  }
  // Field 14, attributes, is never sent.
  if (isset.tagNames) {
    n += WriteStringListField(oprot, "tagNames", 15, tagNames);
  }
  return n + EndStruct(oprot);
}

// Both pointers are dereferenced without a check and have no isset flag, so they must be set and
// their targets must live until the call returns. SendCreateNote points them at its own
// parameters.
uint32_t NoteStore_createNote_pargs::write(TProtocol* oprot) const {
  TOutputRecursionTracker tracker(*oprot);
  uint32_t n = oprot->writeStructBegin("NoteStore_createNote_pargs");
  n += WriteStringField(oprot, "authenticationToken", 1, *authenticationToken);
  n += WriteStructField(oprot, "note", 2, *note);
  return n + EndStruct(oprot);
}

// Fields may come in any order. One that is absent keeps its old value and flag, as nothing is
// reset at the start; ListNotebooks therefore reads into a newly added element each time.
uint32_t Notebook::read(TProtocol* iprot) {
  using apache::thrift::protocol::T_BOOL;
  using apache::thrift::protocol::T_I32;
  using apache::thrift::protocol::T_I64;
  using apache::thrift::protocol::T_LIST;
  using apache::thrift::protocol::T_STOP;
  using apache::thrift::protocol::T_STRING;
  using apache::thrift::protocol::T_STRUCT;

  TInputRecursionTracker tracker(*iprot);
  std::string ignoredName;
  uint32_t n = iprot->readStructBegin(ignoredName);
  while (true) {
    TType type = T_STOP;
    int16_t id = 0;
    n += iprot->readFieldBegin(ignoredName, type, id);
    // The stop byte has no id, value or field end after it, so the loop is left before any of
    // those are handled.
    if (type == T_STOP) {
      break;
    }
    // The wire type the table expects for this id; T_STOP for an unknown id,
    // which never matches a field's type.
    TType expected = T_STOP;
    switch (id) {
      case 1:
      case 2:
      case 12:
        expected = T_STRING;
        break;
      case 5:
        expected = T_I32;
        break;
      case 6:
      case 11:
        expected = T_BOOL;
        break;
      case 7:
      case 8:
        expected = T_I64;
        break;
      case 10:
      case 15:
      case 16:
      case 17:
        expected = T_STRUCT;
        break;
      case 13:
      case 14:
        expected = T_LIST;
        break;
      default:
        break;
    }
    // Skipping goes by the type on the wire, since that decides how many bytes the value takes. If
    // id 5 arrives as an i64, 8 bytes are passed over and updateSequenceNum and its flag stay as
    // they were.
    if (type != expected) {
      n += iprot->skip(type);
      n += iprot->readFieldEnd();
      continue;
    }
    switch (id) {
      case 1:
        // As in the other cases, the flag is set after the read, so a reply that breaks off inside
        // the value throws without marking the field as present.
        n += iprot->readString(guid);
        isset.guid = true;
        break;
      case 2:
        n += iprot->readString(this->name);
        isset.name = true;
        break;
      case 5:
        n += iprot->readI32(updateSequenceNum);
        isset.updateSequenceNum = true;
        break;
      case 6:
        n += iprot->readBool(defaultNotebook);
        isset.defaultNotebook = true;
        break;
      case 7:
        n += iprot->readI64(serviceCreated);
        isset.serviceCreated = true;
        break;
      case 8:
        n += iprot->readI64(serviceUpdated);
        isset.serviceUpdated = true;
        break;
      case 10:
        // The content is dropped and the flag merely records that the struct was there. Ids 15, 16
        // and 17 are treated the same way.
        n += iprot->skip(T_STRUCT);
        isset.publishing = true;
        break;
      case 11:
        n += iprot->readBool(published);
        isset.published = true;
        break;
      case 12:
        n += iprot->readString(stack);
        isset.stack = true;
        break;
      case 13: {
        // The element type on the wire is taken as i64 whatever it says.
        sharedNotebookIds.clear();
        TType elementType = T_STOP;
        uint32_t count = 0;
        n += iprot->readListBegin(elementType, count);
        // Grown element by element, so a list that announces more than the
        // reply holds fails on the missing bytes, not on memory.
        for (uint32_t i = 0; i < count; ++i) {
          int64_t value = 0;
          n += iprot->readI64(value);
          sharedNotebookIds.push_back(value);
        }
        n += iprot->readListEnd();
        isset.sharedNotebookIds = true;
        break;
      }
      case 14: {
        // A repeated field replaces the earlier list instead of adding to it.
        sharedNotebooks.clear();
        TType elementType = T_STOP;
        uint32_t count = 0;
        n += iprot->readListBegin(elementType, count);
        for (uint32_t i = 0; i < count; ++i) {
          // Elements are skipped by their announced type, and a default-constructed entry stands
          // in for each, so the vector's size gives the number of shares but its entries carry no
          // data: a count of 3 yields three blank entries.
          n += iprot->skip(elementType);
          sharedNotebooks.emplace_back();
        }
        n += iprot->readListEnd();
        isset.sharedNotebooks = true;
        break;
      }
      case 15:
        n += iprot->skip(T_STRUCT);
        isset.businessNotebook = true;
        break;
      case 16:
        n += iprot->skip(T_STRUCT);
        isset.contact = true;
        break;
      case 17:
        n += iprot->skip(T_STRUCT);
        isset.restrictions = true;
        break;
      // Not reached while both switches list the same ids. An id added to the first one alone
      // would end up here with its value unread, and the next readFieldBegin would take those
      // bytes for a field header.
      default:
        break;
    }
    n += iprot->readFieldEnd();
  }
  return n + iprot->readStructEnd();
}

}  // namespace quillbox::evernote
