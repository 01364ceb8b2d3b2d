#include "evernote/service_calls.h"

#include <optional>
#include <string_view>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "http/url.h"

namespace quillbox::evernote {

namespace {

using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_I32;
using apache::thrift::protocol::T_LIST;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::T_STOP;
using apache::thrift::protocol::T_STRING;
using apache::thrift::protocol::T_STRUCT;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;

// The binary protocol for the calls, with every type code of a reply
// checked before the library stores it in its enum types: a byte that is
// not a type the binary protocol carries (or not a message type) is invalid
// data at once, instead of an out-of-range enum value travelling on. The
// codes are looked at through the transport's borrow, which fails when the
// reply has fewer bytes left than the read would need anyway.
class ReplyProtocol : public apache::thrift::protocol::TBinaryProtocolT<ThriftHttpTransport> {
  using Base = apache::thrift::protocol::TBinaryProtocolT<ThriftHttpTransport>;

 public:
  explicit ReplyProtocol(std::shared_ptr<ThriftHttpTransport> transport)
      : Base(std::move(transport), kMaxStringBytes, kMaxContainerElements,
             /*strict_read=*/false, /*strict_write=*/true) {}

  // Hide the base's reads, so that skip() below uses the checked ones too.
  uint32_t readMessageBegin(std::string& name, TMessageType& messageType, int32_t& seqid) {
    CheckMessageType();
    return Base::readMessageBegin(name, messageType, seqid);
  }
  uint32_t readFieldBegin(std::string& name, TType& fieldType, int16_t& fieldId) {
    CheckTypeCodes(1);
    return Base::readFieldBegin(name, fieldType, fieldId);
  }
  uint32_t readMapBegin(TType& keyType, TType& valType, uint32_t& size) {
    CheckTypeCodes(2);
    return Base::readMapBegin(keyType, valType, size);
  }
  uint32_t readListBegin(TType& elemType, uint32_t& size) {
    CheckTypeCodes(1);
    return Base::readListBegin(elemType, size);
  }
  uint32_t readSetBegin(TType& elemType, uint32_t& size) {
    CheckTypeCodes(1);
    return Base::readSetBegin(elemType, size);
  }

  uint32_t readMessageBegin_virt(std::string& name, TMessageType& messageType,
                                 int32_t& seqid) override {
    return readMessageBegin(name, messageType, seqid);
  }
  uint32_t readFieldBegin_virt(std::string& name, TType& fieldType, int16_t& fieldId) override {
    return readFieldBegin(name, fieldType, fieldId);
  }
  uint32_t readMapBegin_virt(TType& keyType, TType& valType, uint32_t& size) override {
    return readMapBegin(keyType, valType, size);
  }
  uint32_t readListBegin_virt(TType& elemType, uint32_t& size) override {
    return readListBegin(elemType, size);
  }
  uint32_t readSetBegin_virt(TType& elemType, uint32_t& size) override {
    return readSetBegin(elemType, size);
  }
  uint32_t skip_virt(TType type) override { return apache::thrift::protocol::skip(*this, type); }

 private:
  static bool IsWireType(uint8_t code) {
    switch (code) {
      case apache::thrift::protocol::T_STOP:
      case apache::thrift::protocol::T_BOOL:
      case apache::thrift::protocol::T_BYTE:
      case apache::thrift::protocol::T_DOUBLE:
      case apache::thrift::protocol::T_I16:
      case apache::thrift::protocol::T_I32:
      case apache::thrift::protocol::T_I64:
      case apache::thrift::protocol::T_STRING:
      case apache::thrift::protocol::T_STRUCT:
      case apache::thrift::protocol::T_MAP:
      case apache::thrift::protocol::T_SET:
      case apache::thrift::protocol::T_LIST:
        return true;
      default:
        return false;
    }
  }

  // The next `count` bytes, which are type codes.
  void CheckTypeCodes(uint32_t count) {
    uint32_t len = count;
    const uint8_t* ahead = trans_->borrow(nullptr, &len);
    for (uint32_t i = 0; i < count; ++i) {
      if (!IsWireType(ahead[i])) {
        throw TProtocolException(TProtocolException::INVALID_DATA,
                                 "unknown type code in the reply");
      }
    }
  }

  // The message type sits in the low byte of the version word, or (in the
  // old form without one) in the byte after the method name.
  void CheckMessageType() {
    uint32_t len = 4;
    const uint8_t* ahead = trans_->borrow(nullptr, &len);
    const uint32_t word = static_cast<uint32_t>(ahead[0]) << 24 |
                          static_cast<uint32_t>(ahead[1]) << 16 |
                          static_cast<uint32_t>(ahead[2]) << 8 | ahead[3];
    uint8_t type = 0;
    if ((word & 0x80000000u) != 0) {
      if ((word & 0xffff0000u) != 0x80010000u) {
        return;  // the library refuses the version itself
      }
      type = static_cast<uint8_t>(word & 0xffu);
    } else {
      len = 4 + word + 1;
      ahead = trans_->borrow(nullptr, &len);
      type = ahead[4 + word];
    }
    if (type < apache::thrift::protocol::T_CALL || type > apache::thrift::protocol::T_ONEWAY) {
      throw TProtocolException(TProtocolException::INVALID_DATA,
                               "unknown message type in the reply");
    }
  }
};

// The fields of one of the service's exception structs: i32 and string
// fields by id (1 to 3); anything else is skipped.
struct ExceptionFields {
  std::optional<int32_t> i32[4];
  std::optional<std::string> text[4];
};

// Reads one struct of a reply: `field(type, id)` reads a field's value and
// gives true, or gives false to have the field skipped.
template <typename FieldReader>
void ReadStructFields(TProtocol& protocol, FieldReader&& field) {
  std::string ignoredName;
  protocol.readStructBegin(ignoredName);
  while (true) {
    TType type = T_STOP;
    int16_t id = 0;
    protocol.readFieldBegin(ignoredName, type, id);
    if (type == T_STOP) {
      break;
    }
    if (!field(type, id)) {
      protocol.skip(type);
    }
    protocol.readFieldEnd();
  }
  protocol.readStructEnd();
}

ExceptionFields ReadExceptionFields(TProtocol& protocol) {
  apache::thrift::protocol::TInputRecursionTracker tracker(protocol);
  ExceptionFields fields;
  ReadStructFields(protocol, [&](TType type, int16_t id) {
    if (id >= 1 && id <= 3 && type == T_I32) {
      int32_t value = 0;
      protocol.readI32(value);
      fields.i32[id] = value;
      return true;
    }
    if (id >= 1 && id <= 3 && type == T_STRING) {
      std::string value;
      protocol.readString(value);
      fields.text[id] = std::move(value);
      return true;
    }
    return false;
  });
  return fields;
}

// The service's text, fit for a message: printable ASCII only, not too long.
std::string Printable(std::string_view text) {
  constexpr std::size_t kMaxShown = 200;
  std::string out;
  for (const char c : text.substr(0, kMaxShown)) {
    out += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  if (text.size() > kMaxShown) {
    out += "...";
  }
  return out;
}

std::string DescribeCode(int32_t errorCode) {
  std::string text = "errorCode " + std::to_string(errorCode);
  const char* name = ErrorCodeName(errorCode);
  if (*name != '\0') {
    text += std::string(" (") + name + ")";
  }
  return text;
}

void AppendText(std::string& message, const char* label, const std::optional<std::string>& text) {
  if (text) {
    message += std::string(", ") + label + " \"" + Printable(*text) + "\"";
  }
}

EvernoteError UserError(const char* method, const ExceptionFields& fields) {
  std::string message =
      std::string(method) + ": the service refused the request: EDAMUserException";
  if (fields.i32[1]) {
    message += ", " + DescribeCode(*fields.i32[1]);
  }
  AppendText(message, "parameter", fields.text[2]);
  return EvernoteError(ServiceFailure::kUserException, fields.i32[1].value_or(0), message);
}

EvernoteError SystemError(const char* method, const ExceptionFields& fields) {
  std::string message = std::string(method) + ": the service failed: EDAMSystemException";
  if (fields.i32[1]) {
    message += ", " + DescribeCode(*fields.i32[1]);
  }
  AppendText(message, "message", fields.text[2]);
  if (fields.i32[3]) {
    message += ", rateLimitDuration " + std::to_string(*fields.i32[3]);
  }
  return EvernoteError(ServiceFailure::kSystemException, fields.i32[1].value_or(0), message);
}

EvernoteError NotFoundError(const char* method, const ExceptionFields& fields) {
  std::string message = std::string(method) + ": the service did not find: EDAMNotFoundException";
  AppendText(message, "identifier", fields.text[1]);
  AppendText(message, "key", fields.text[2]);
  return EvernoteError(ServiceFailure::kNotFoundException, 0, message);
}

// Writes the call's message header; every request starts 80 01 00 01 (the
// strict version word with T_CALL), the method name and the sequence id 0.
void BeginCall(const ServiceConnection& connection, const char* method) {
  connection.protocol->writeMessageBegin(method, T_CALL, 0);
}

// The header of the service's answer: the method it names and its kind.
struct ReplyHeader {
  std::string method;
  TMessageType type = T_REPLY;
};

// Ends the call's message, sends it and reads the header of the answer (its
// sequence id is not checked).
ReplyHeader SendCall(const ServiceConnection& connection) {
  connection.protocol->writeMessageEnd();
  connection.transport->flush();
  connection.transport->writeEnd();
  ReplyHeader header;
  int32_t seqid = 0;
  connection.protocol->readMessageBegin(header.method, header.type, seqid);
  return header;
}

// The argument struct of a call whose only argument is the token.
void WriteTokenArgs(TProtocol& protocol, const char* structName, const std::string& token) {
  protocol.writeStructBegin(structName);
  protocol.writeFieldBegin("authenticationToken", T_STRING, 1);
  protocol.writeString(token);
  protocol.writeFieldEnd();
  protocol.writeFieldStop();
  protocol.writeStructEnd();
}

void EndReply(const ServiceConnection& connection) {
  connection.protocol->readMessageEnd();
  connection.transport->readEnd();
}

}  // namespace

const char* ErrorCodeName(int32_t errorCode) {
  static constexpr const char* kNames[] = {
      "",
      "UNKNOWN",
      "BAD_DATA_FORMAT",
      "PERMISSION_DENIED",
      "INTERNAL_ERROR",
      "DATA_REQUIRED",
      "LIMIT_REACHED",
      "QUOTA_REACHED",
      "INVALID_AUTH",
      "AUTH_EXPIRED",
      "DATA_CONFLICT",
      "ENML_VALIDATION",
      "SHARD_UNAVAILABLE",
      "LEN_TOO_SHORT",
      "LEN_TOO_LONG",
      "TOO_FEW",
      "TOO_MANY",
      "UNSUPPORTED_OPERATION",
      "TAKEN_DOWN",
      "RATE_LIMIT_REACHED",
      "BUSINESS_SECURITY_LOGIN_REQUIRED",
      "DEVICE_LIMIT_REACHED",
  };
  constexpr int32_t kCount = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
  return (errorCode > 0 && errorCode < kCount) ? kNames[errorCode] : "";
}

std::optional<http::TransferFailure> TransferFailureOf(const std::exception& error) {
  if (const auto* transfer = dynamic_cast<const TransferException*>(&error)) {
    return transfer->Failure();
  }
  return std::nullopt;
}

ServiceConnection OpenServiceConnection(http::Transfer& transfer, const std::string& url) {
  if (!http::ParseUrl(url)) {
    throw apache::thrift::transport::TTransportException(
        apache::thrift::transport::TTransportException::BAD_ARGS,
        "the service address is not an http or https URL: \"" + http::UrlForMessage(url) + "\"");
  }
  // The largest reply taken in; frame size and nesting depth keep the
  // library's defaults.
  auto config = std::make_shared<apache::thrift::TConfiguration>(kMaxReplyBytes);
  auto transport = std::make_shared<ThriftHttpTransport>(transfer, url, config);
  auto protocol = std::make_shared<ReplyProtocol>(transport);
  return ServiceConnection{transport, protocol};
}

WideString GetNoteStoreUrl(const ServiceConnection& connection,
                           const std::string& authenticationToken) {
  TProtocol& protocol = *connection.protocol;
  BeginCall(connection, "getNoteStoreUrl");
  WriteTokenArgs(protocol, "UserStore_getNoteStoreUrl_pargs", authenticationToken);
  // Whatever the answer's method name or kind, its body is read the same way.
  SendCall(connection);

  std::string url;
  ReadStructFields(protocol, [&](TType type, int16_t id) {
    if (id == 0 && type == T_STRING) {
      protocol.readString(url);
      return true;
    }
    if (id == 1 && type == T_STRUCT) {
      // The user exception: no URL comes, but a malformed one is an error.
      if (!ReadExceptionFields(protocol).i32[1]) {
        throw TProtocolException(TProtocolException::INVALID_DATA,
                                 "getNoteStoreUrl: EDAMUserException without errorCode");
      }
      return true;
    }
    return false;  // the system exception (id 2) and anything unknown
  });
  EndReply(connection);
  return WidenBytes(url);
}

void ListNotebooks(const std::string& authenticationToken, std::vector<Notebook>& notebooks,
                   const ServiceConnection& connection) {
  TProtocol& protocol = *connection.protocol;
  notebooks.clear();
  BeginCall(connection, "listNotebooks");
  WriteTokenArgs(protocol, "NoteStore_listNotebooks_pargs", authenticationToken);
  const ReplyHeader reply = SendCall(connection);
  if (reply.type != T_REPLY || reply.method != "listNotebooks") {
    protocol.skip(T_STRUCT);
    EndReply(connection);
    return;
  }

  ReadStructFields(protocol, [&](TType type, int16_t id) {
    if (id != 0 || type != T_LIST) {
      return false;  // the user and system exceptions (ids 1 and 2) and anything unknown
    }
    notebooks.clear();
    TType elementType = T_STOP;
    uint32_t count = 0;
    protocol.readListBegin(elementType, count);
    // Grown one decoded notebook at a time, so a count the reply does not
    // back up fails on the missing bytes.
    for (uint32_t i = 0; i < count; ++i) {
      notebooks.emplace_back().read(&protocol);
    }
    protocol.readListEnd();
    return true;
  });
  EndReply(connection);
}

void SendCreateNote(const ServiceConnection& connection, const std::string& authenticationToken,
                    const Note& note) {
  constexpr const char* kMethod = "createNote";
  TProtocol& protocol = *connection.protocol;
  BeginCall(connection, kMethod);
  NoteStore_createNote_pargs args;
  args.authenticationToken = &authenticationToken;
  args.note = &note;
  args.write(&protocol);
  const ReplyHeader reply = SendCall(connection);
  if (reply.type == T_EXCEPTION) {
    // The exception message's own struct: message (1) and type (2).
    const ExceptionFields fields = ReadExceptionFields(protocol);
    EndReply(connection);
    std::string message = std::string(kMethod) + ": the service answered with an exception";
    AppendText(message, "message", fields.text[1]);
    if (fields.i32[2]) {
      message += ", type " + std::to_string(*fields.i32[2]);
    }
    throw EvernoteError(ServiceFailure::kApplicationException, 0, message);
  }
  if (reply.type != T_REPLY) {
    throw EvernoteError(ServiceFailure::kNoResult, 0,
                        std::string(kMethod) + ": the service's answer is not a reply");
  }

  bool created = false;
  std::optional<EvernoteError> refused;
  ReadStructFields(protocol, [&](TType type, int16_t id) {
    if (type != T_STRUCT) {
      return false;
    }
    switch (id) {
      case 0:
        // The created note; nothing of it is needed.
        protocol.skip(type);
        created = true;
        return true;
      case 1:
        refused = UserError(kMethod, ReadExceptionFields(protocol));
        return true;
      case 2:
        refused = SystemError(kMethod, ReadExceptionFields(protocol));
        return true;
      case 3:
        refused = NotFoundError(kMethod, ReadExceptionFields(protocol));
        return true;
      default:
        return false;
    }
  });
  EndReply(connection);
  // An exception wins over a result: a note the service complained about is
  // never taken as sent.
  if (refused) {
    throw *refused;
  }
  if (!created) {
    throw EvernoteError(ServiceFailure::kNoResult, 0,
                        std::string(kMethod) + ": the service's reply holds no created note");
  }
}

}  // namespace quillbox::evernote
