// The Thrift binary protocol as the stand-in speaks it: a bounds-checked
// reader over a received message, a writer for replies, the decoded forms
// of the calls the UserStore and NoteStore serve, and the encoders of
// their replies (results and the EDAM exceptions).
//
// The reader never trusts a length or a count from the wire: every read is
// checked against the bytes left, nesting is limited, and any fault is a
// WireError. Decoded texts and bytes are views into the message, which
// must outlive them. Thread rules: none; objects are used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::standin {

namespace wire {
inline constexpr std::uint8_t kStop = 0;
inline constexpr std::uint8_t kBool = 2;
inline constexpr std::uint8_t kByte = 3;
inline constexpr std::uint8_t kDouble = 4;
inline constexpr std::uint8_t kI16 = 6;
inline constexpr std::uint8_t kI32 = 8;
inline constexpr std::uint8_t kI64 = 10;
inline constexpr std::uint8_t kString = 11;
inline constexpr std::uint8_t kStruct = 12;
inline constexpr std::uint8_t kMap = 13;
inline constexpr std::uint8_t kSet = 14;
inline constexpr std::uint8_t kList = 15;

inline constexpr std::uint8_t kCall = 1;
inline constexpr std::uint8_t kReply = 2;
inline constexpr std::uint8_t kException = 3;

// TApplicationException types.
inline constexpr std::int32_t kUnknownMethod = 1;
inline constexpr std::int32_t kProtocolError = 7;
}  // namespace wire

// EDAM error codes the stand-in answers with.
namespace edam {
inline constexpr std::int32_t kBadDataFormat = 2;
inline constexpr std::int32_t kInternalError = 4;
inline constexpr std::int32_t kLimitReached = 6;
inline constexpr std::int32_t kInvalidAuth = 8;
inline constexpr std::int32_t kAuthExpired = 9;
}  // namespace edam

class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WireReader {
 public:
  struct Field {
    std::uint8_t type = wire::kStop;
    std::int16_t id = 0;
  };
  struct List {
    std::uint8_t elementType = 0;
    std::int32_t size = 0;
  };

  explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

  std::uint8_t Byte();
  bool Bool() { return Byte() != 0; }
  std::int16_t I16();
  std::int32_t I32();
  std::int64_t I64();
  std::string_view String();
  Field FieldBegin();  // type kStop ends the struct
  List ListBegin();
  // Skips one value of `type`, nested values included.
  void Skip(std::uint8_t type, int depth = 0);
  std::size_t Remaining() const { return bytes_.size() - position_; }

 private:
  std::uint64_t BigEndian(std::size_t count);
  void Need(std::size_t count) const;

  std::string_view bytes_;
  std::size_t position_ = 0;
};

class WireWriter {
 public:
  void Byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void Bool(bool value) { Byte(value ? 1 : 0); }
  void I16(std::int16_t value);
  void I32(std::int32_t value);
  void I64(std::int64_t value);
  void String(std::string_view value);
  void FieldBegin(std::uint8_t type, std::int16_t id);
  void FieldStop() { Byte(wire::kStop); }
  void ListBegin(std::uint8_t elementType, std::int32_t size);
  void MessageBegin(std::string_view name, std::uint8_t type, std::int32_t seqid);

  std::string Take() { return std::move(out_); }

 private:
  void BigEndian(std::uint64_t value, int bytes);
  std::string out_;
};

// The start of a call: the strict version word 0x80010001, the method name
// and the sequence id. `arguments` is the rest of the message.
struct CallHeader {
  std::string name;
  std::int32_t seqid = 0;
  std::string_view arguments;
};
// Throws WireError when the message is not a strict Thrift call.
CallHeader ReadCallHeader(std::string_view message);

// The argument struct of getNoteStoreUrl and listNotebooks (field 1, the
// token). Throws WireError on a malformed struct or bytes after it.
std::optional<std::string_view> ReadTokenArguments(std::string_view arguments);

struct DataIn {
  std::optional<std::string_view> bodyHash;
  std::optional<std::int32_t> size;
  std::optional<std::string_view> body;
};

struct ResourceIn {
  std::optional<DataIn> data;
  std::optional<std::string_view> mime;
  bool hasAttributes = false;
  std::optional<std::string_view> fileName;
};

struct NoteIn {
  std::optional<std::string_view> guid;
  std::optional<std::string_view> title;
  std::optional<std::string_view> content;
  std::optional<std::string_view> notebookGuid;
  bool hasResources = false;
  std::vector<ResourceIn> resources;  // the first kMaxResources of them
  std::size_t resourceCount = 0;      // as many as the list held
};

inline constexpr std::size_t kMaxResources = 1000;

struct CreateNoteArguments {
  std::optional<std::string_view> token;
  std::optional<NoteIn> note;
};
// Throws WireError on a malformed struct or bytes after it.
CreateNoteArguments ReadCreateNoteArguments(std::string_view arguments);

// Replies. Each Encode... gives a whole T_REPLY message whose result struct
// holds the one field named.
std::string EncodeStringResult(std::string_view method, std::int32_t seqid, std::string_view value);
std::string EncodeUserException(std::string_view method, std::int32_t seqid, std::int32_t errorCode,
                                std::string_view parameter);
std::string EncodeSystemException(std::string_view method, std::int32_t seqid,
                                  std::int32_t errorCode, std::string_view message);
std::string EncodeNotFoundException(std::string_view method, std::int32_t seqid,
                                    std::string_view identifier, std::string_view key);
// A T_EXCEPTION message carrying a TApplicationException.
std::string EncodeApplicationException(std::string_view method, std::int32_t seqid,
                                       std::int32_t type, std::string_view message);

struct NotebookOut {
  std::string guid;
  std::string name;
  std::int32_t updateSequenceNum = 0;
  bool defaultNotebook = false;
  std::int64_t serviceCreated = 0;
  std::int64_t serviceUpdated = 0;
};
std::string EncodeNotebookList(std::string_view method, std::int32_t seqid,
                               std::span<const NotebookOut> notebooks);

struct ResourceOut {
  std::string guid;
  std::string noteGuid;
  std::string bodyHash;  // 16 raw bytes
  std::int32_t size = 0;
  std::string mime;
  std::optional<std::string> fileName;
  std::int32_t updateSequenceNum = 0;
};
struct NoteOut {
  std::string guid;
  std::string title;
  std::string contentHash;  // 16 raw bytes
  std::int32_t contentLength = 0;
  std::int64_t created = 0;
  std::int64_t updated = 0;
  std::int32_t updateSequenceNum = 0;
  std::string notebookGuid;
  std::vector<ResourceOut> resources;
};
std::string EncodeCreatedNote(std::string_view method, std::int32_t seqid, const NoteOut& note);

}  // namespace quillbox::standin
