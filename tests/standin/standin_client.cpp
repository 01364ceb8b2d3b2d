#include "standin_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace quillbox::test {

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;
namespace tp = apache::thrift::protocol;

}  // namespace

// Launches the child and waits for one line holding its address. If no line comes, or the line has
// no colon, the constructor returns early without throwing and leaves baseUrl_, port_ and caFile_
// as they were, so a test has to check for that itself. Without the data flag the child gets dir_
// through TMPDIR instead, which still ties its temporary files to this object's directory.
StandIn::StandIn(std::vector<std::string> extraArgs, bool withDataFlag) {
  ChildProcess::Options options;
  options.args = {QUILLBOX_STANDIN_PATH, "--token", kTestToken};
  if (withDataFlag) {
    options.args.push_back("--data");
    options.args.push_back(dir_.Path().string());
  } else {
    options.setEnv["TMPDIR"] = dir_.Path().string();
  }
  options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
  options.setEnv["QUILLBOX_CONSUMER_KEY"] = kConsumerKey;
  options.setEnv["QUILLBOX_CONSUMER_SECRET"] = kConsumerSecret;
  child_ = std::make_unique<ChildProcess>(options);
  const auto line = child_->ReadLine(std::chrono::seconds(15));
  if (!line) {
    return;
  }
  const std::size_t colon = line->rfind(':');
  if (colon == std::string::npos) {
    return;
  }
  baseUrl_ = *line;
  port_ = std::atoi(line->c_str() + colon + 1);
  // A non-empty caFile_ is what makes Client() verify the server, so it is set only for a TLS run.
  // The path is the argument after --cert-out; without that pair it is cert.pem in dir_.
  if (std::find(extraArgs.begin(), extraArgs.end(), "--tls") != extraArgs.end()) {
    const auto certOut = std::find(extraArgs.begin(), extraArgs.end(), "--cert-out");
    caFile_ = certOut != extraArgs.end() && certOut + 1 != extraArgs.end()
                  ? *(certOut + 1)
                  : (dir_.Path() / "cert.pem").string();
  }
}

StandIn::~StandIn() {
  // End it the way a user would, so its whole log can be read; a report
  // from a sanitizer in a sanitizer build fails the test that ran it.
  if (!stopped_) {
    Stop(std::chrono::seconds(10));
  }
  // The log is read after the child has been stopped, because a leak report is written only as a
  // process exits. Each marker reports its first match only.
  const std::string& log = child_->Stderr();
  for (const char* marker : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"}) {
    const std::size_t at = log.find(marker);
    if (at != std::string::npos) {
      const std::size_t end = log.find('\n', at);
      // If the marker is on an unfinished last line, end is npos; the length is then huge and
      // substr cuts it to the rest of the log.
      ADD_FAILURE() << "the stand-in reported: " << log.substr(at, end - at);
    }
  }
}

// Every call builds a separate client, so tests can hold several connections at once. The timeouts
// are in seconds. With TLS, the certificate file found by the constructor is the trust root.
std::unique_ptr<httplib::Client> StandIn::Client() const {
  auto client = std::make_unique<httplib::Client>(baseUrl_);
  client->set_connection_timeout(5);
  client->set_read_timeout(30);
  client->set_write_timeout(30);
  if (!caFile_.empty()) {
    client->set_ca_cert_path(caFile_);
    client->enable_server_certificate_verification(true);
  }
  return client;
}

// Sets stopped_ first so that the destructor does not signal the child a second time. The result
// comes from waiting up to the limit for the child to end.
std::optional<int> StandIn::Stop(std::chrono::milliseconds limit, int signal) {
  stopped_ = true;
  child_->Signal(signal);
  return child_->Wait(limit);
}

// ---- OAuth ----

std::string OAuthEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // The cast keeps bytes above 127 positive; a negative value would be undefined for isalnum and
    // would index outside kHex after the shift.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      // OAuth wants uppercase hex and "%20" for a space, never "+". A slash, 0x2F, becomes "%2F",
      // and a multi-byte UTF-8 character is escaped byte by byte.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Returns the 20 raw digest bytes, not hex, because the signature is the Base64 of those bytes.
std::string HmacSha1(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Base64(std::string_view bytes) {
  // Every 3 input bytes, rounded up, give 4 characters, plus one for the NUL that EVP_EncodeBlock
  // writes. For a 20-byte digest that is 4 * 7 + 1 = 29; the call returns 28 and the resize drops
  // the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Joins the method, the encoded URL and the encoded parameter text with "&". Parameters end up
// encoded twice: the value "a b" becomes "a%20b" in its pair and "a%2520b" in the result. Any
// oauth_signature is left out, since a signature cannot cover itself, so a received parameter list
// can be passed in unchanged.
std::string SignatureBase(std::string_view method, std::string_view baseUrl,
                          const std::vector<std::pair<std::string, std::string>>& parameters) {
  std::vector<std::string> pairs;
  for (const auto& [name, value] : parameters) {
    if (name != "oauth_signature") {
      pairs.push_back(OAuthEncode(name) + "=" + OAuthEncode(value));
    }
  }
  // Names of the protocol never make one encoded pair a prefix of another
  // in a way that changes order, so sorting "name=value" texts equals
  // sorting by name, then value, for the requests here.
  std::sort(pairs.begin(), pairs.end());
  std::string joined;
  for (const auto& pair : pairs) {
    joined += (joined.empty() ? "" : "&") + pair;
  }
  return std::string(method) + "&" + OAuthEncode(baseUrl) + "&" + OAuthEncode(joined);
}

std::string Signature(std::string_view base, std::string_view consumerSecret,
                      std::string_view tokenSecret) {
  // The "&" stays in the key even when the token secret is empty, as it is before a token has been
  // issued: secret "abc" then gives the key "abc&".
  return Base64(HmacSha1(OAuthEncode(consumerSecret) + "&" + OAuthEncode(tokenSecret), base));
}

// Keeps the parameters in the caller's order in the query, while the signature is computed over
// the sorted form, so the order does not affect it. The URL only feeds the signature; the returned
// text has no leading "?".
std::string SignedQuery(std::string_view baseUrl,
                        const std::vector<std::pair<std::string, std::string>>& parameters,
                        std::string_view consumerSecret, std::string_view tokenSecret) {
  std::string query;
  for (const auto& [name, value] : parameters) {
    query += (query.empty() ? "" : "&") + OAuthEncode(name) + "=" + OAuthEncode(value);
  }
  const std::string signature =
      Signature(SignatureBase("GET", baseUrl, parameters), consumerSecret, tokenSecret);
  // Base64 can contain "+", "/" and "=", so the signature has to be encoded like any other value.
  return query + "&oauth_signature=" + OAuthEncode(signature);
}

std::vector<std::pair<std::string, std::string>> FreshOAuthParameters(
    std::string_view consumerKey) {
  // One generator, seeded on first use, serves all calls, so each list draws a new nonce even
  // within the same second.
  static std::mt19937_64 random{std::random_device{}()};
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return {{"oauth_consumer_key", std::string(consumerKey)},
          {"oauth_nonce", std::to_string(random())},
          {"oauth_signature_method", "HMAC-SHA1"},
          {"oauth_timestamp", std::to_string(now)}};
}

namespace {

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the percent sign: "%41" becomes "A", while a cut-off "%4" at the
    // end is copied as it stands. Digits that do not parse, as in "%zz", make std::stoi throw.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

}  // namespace

// Splits on "&" and then on the first "=", and decodes only afterwards, so an escaped "%26" or
// "%3D" stays inside its value. "a=1&b&c=2=3" gives (a, "1"), (b, "") and (c, "2=3"). Order and
// duplicates are kept, and empty pieces are dropped.
std::vector<std::pair<std::string, std::string>> ParseForm(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // start may equal the size, as after a trailing "&", where substr still yields an empty piece.
  // The last piece sets start to size + 1, which ends the loop.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos)
      end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (!pair.empty()) {
      out.emplace_back(PercentDecode(pair.substr(0, eq)),
                       eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

// Returns the first match for a repeated name. A missing name and an empty value both give "", so
// a test that must tell them apart has to look at the list.
std::string FormValue(const std::vector<std::pair<std::string, std::string>>& form,
                      std::string_view name) {
  for (const auto& [n, v] : form) {
    if (n == name)
      return v;
  }
  return "";
}

// ---- Thrift ----

std::string Md5Raw(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The result is 16 raw bytes, the form used for bodyHash on the wire; HexOf turns it into the 32
  // characters used in the note's markup.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string EncodeTokenCall(const std::string& method, const std::string& token,
                            std::int32_t seqid) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol p(buffer);
  p.writeMessageBegin(method, tp::T_CALL, seqid);
  // The binary protocol writes field types and ids but not struct or field names, so only the
  // method name, T_STRING and id 1 matter to the receiver here.
  p.writeStructBegin("args");
  p.writeFieldBegin("authenticationToken", tp::T_STRING, 1);
  p.writeString(token);
  p.writeFieldEnd();
  p.writeFieldStop();
  p.writeStructEnd();
  p.writeMessageEnd();
  return buffer->getBufferAsString();
}

// Hashes the real body even when a spec overrides bodyHash, so an override makes the markup and
// the resource data disagree.
std::string EnmlFor(const std::vector<ResourceSpec>& resources) {
  std::string enml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
      "<en-note>Uploaded: <br/>";
  for (const auto& r : resources) {
    enml += "<en-media type=\"" + r.mime + "\" hash=\"" + HexOf(Md5Raw(r.body)) + "\"/>";
  }
  return enml + "</en-note>";
}

// Optional members decide which fields are written at all, so a test can build incomplete or
// contradictory notes as well as valid ones. Field ids must match what the server reads, since
// names are not sent. Each struct needs its own stop before its end call, or the reader would take
// the following bytes as more fields.
std::string EncodeCreateNote(const std::string& token, const NoteSpec& note, std::int32_t seqid) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol p(buffer);
  p.writeMessageBegin("createNote", tp::T_CALL, seqid);
  p.writeStructBegin("NoteStore_createNote_pargs");
  p.writeFieldBegin("authenticationToken", tp::T_STRING, 1);
  p.writeString(token);
  p.writeFieldEnd();
  p.writeFieldBegin("note", tp::T_STRUCT, 2);
  p.writeStructBegin("Note");
  if (note.title) {
    p.writeFieldBegin("title", tp::T_STRING, 2);
    p.writeString(*note.title);
    p.writeFieldEnd();
  }
  p.writeFieldBegin("content", tp::T_STRING, 3);
  p.writeString(note.content.value_or(EnmlFor(note.resources)));
  p.writeFieldEnd();
  if (note.notebookGuid) {
    p.writeFieldBegin("notebookGuid", tp::T_STRING, 11);
    p.writeString(*note.notebookGuid);
    p.writeFieldEnd();
  }
  p.writeFieldBegin("resources", tp::T_LIST, 13);
  // The count goes out before the elements, so the loop must write exactly this many structs.
  p.writeListBegin(tp::T_STRUCT, static_cast<std::uint32_t>(note.resources.size()));
  for (const auto& r : note.resources) {
    p.writeStructBegin("Resource");
    p.writeFieldBegin("data", tp::T_STRUCT, 3);
    p.writeStructBegin("Data");
    if (r.sendHash) {
      p.writeFieldBegin("bodyHash", tp::T_STRING, 1);
      p.writeBinary(r.bodyHash.value_or(Md5Raw(r.body)));
      p.writeFieldEnd();
    }
    p.writeFieldBegin("size", tp::T_I32, 2);
    // A size given in the spec replaces the true length, so the declared size can differ from the
    // body sent.
    p.writeI32(r.size.value_or(static_cast<std::int32_t>(r.body.size())));
    p.writeFieldEnd();
    if (r.sendBody) {
      p.writeFieldBegin("body", tp::T_STRING, 3);
      p.writeBinary(r.body);
      p.writeFieldEnd();
    }
    p.writeFieldStop();
    p.writeStructEnd();
    p.writeFieldEnd();
    p.writeFieldBegin("mime", tp::T_STRING, 4);
    p.writeString(r.mime);
    p.writeFieldEnd();
    p.writeFieldBegin("attributes", tp::T_STRUCT, 11);
    p.writeStructBegin("ResourceAttributes");
    if (r.fileName) {
      p.writeFieldBegin("fileName", tp::T_STRING, 10);
      p.writeString(*r.fileName);
      p.writeFieldEnd();
    }
    p.writeFieldStop();
    p.writeStructEnd();
    p.writeFieldEnd();
    p.writeFieldStop();
    p.writeStructEnd();
  }
  p.writeListEnd();
  p.writeFieldEnd();
  p.writeFieldStop();
  p.writeStructEnd();
  p.writeFieldEnd();
  p.writeFieldStop();
  p.writeStructEnd();
  p.writeMessageEnd();
  return buffer->getBufferAsString();
}

namespace {

// Reads a struct whose field 1 is an integer code and field 2 a text. A field with another id or
// type is skipped, leaving the member at its initial value.
EdamError ReadError(TBinaryProtocol& p, TType textType = tp::T_STRING) {
  EdamError error;
  std::string name;
  p.readStructBegin(name);
  while (true) {
    TType type;
    std::int16_t id;
    p.readFieldBegin(name, type, id);
    if (type == tp::T_STOP)
      break;
    if (id == 1 && type == tp::T_I32) {
      p.readI32(error.errorCode);
    } else if (id == 2 && type == textType) {
      p.readString(error.text);
    } else {
      // Skipping consumes the value's bytes; without it the next readFieldBegin would take them
      // for a field header.
      p.skip(type);
    }
    p.readFieldEnd();
  }
  p.readStructEnd();
  return error;
}

// Expects the field header to have been read already and starts at the list header. Fields absent
// from an element keep the defaults of NotebookSeen.
std::vector<NotebookSeen> ReadNotebooks(TBinaryProtocol& p) {
  std::vector<NotebookSeen> notebooks;
  TType elementType;
  std::uint32_t size = 0;
  p.readListBegin(elementType, size);
  for (std::uint32_t i = 0; i < size; ++i) {
    NotebookSeen notebook;
    std::string name;
    p.readStructBegin(name);
    while (true) {
      TType type;
      std::int16_t id;
      p.readFieldBegin(name, type, id);
      if (type == tp::T_STOP)
        break;
      if (id == 1 && type == tp::T_STRING) {
        p.readString(notebook.guid);
      } else if (id == 2 && type == tp::T_STRING) {
        p.readString(notebook.name);
      } else if (id == 6 && type == tp::T_BOOL) {
        p.readBool(notebook.isDefault);
      } else {
        p.skip(type);
      }
      p.readFieldEnd();
    }
    p.readStructEnd();
    notebooks.push_back(notebook);
  }
  p.readListEnd();
  return notebooks;
}

CreatedNoteSeen ReadCreatedNote(TBinaryProtocol& p) {
  CreatedNoteSeen note;
  std::string name;
  p.readStructBegin(name);
  while (true) {
    TType type;
    std::int16_t id;
    p.readFieldBegin(name, type, id);
    if (type == tp::T_STOP)
      break;
    if (id == 1 && type == tp::T_STRING) {
      p.readString(note.guid);
    } else if (id == 2 && type == tp::T_STRING) {
      p.readString(note.title);
    } else if (id == 6 && type == tp::T_I64) {
      p.readI64(note.created);
    } else if (id == 11 && type == tp::T_STRING) {
      p.readString(note.notebookGuid);
    } else if (id == 13 && type == tp::T_LIST) {
      TType elementType;
      std::uint32_t size = 0;
      p.readListBegin(elementType, size);
      // Only the number of resources is kept, but each one must still be consumed to reach the
      // fields after the list.
      for (std::uint32_t i = 0; i < size; ++i)
        p.skip(elementType);
      p.readListEnd();
      note.resourceCount = size;
    } else {
      p.skip(type);
    }
    p.readFieldEnd();
  }
  p.readStructEnd();
  return note;
}

// Fills the caller's reply in place, so what was read before a decoding exception is still there
// when PostThrift catches it.
void DecodeReply(const std::string& bytes, ThriftReply& reply) {
  // TMemoryBuffer takes a pointer to non-const bytes, hence the local copy; the COPY policy then
  // gives the buffer its own storage.
  std::string copy = bytes;
  auto buffer =
      std::make_shared<TMemoryBuffer>(reinterpret_cast<std::uint8_t*>(copy.data()),
                                      static_cast<std::uint32_t>(copy.size()), TMemoryBuffer::COPY);
  TBinaryProtocol p(buffer);
  TMessageType messageType;
  p.readMessageBegin(reply.name, messageType, reply.seqid);
  reply.messageType = messageType;
  if (messageType == tp::T_EXCEPTION) {
    // TApplicationException: 1 message, 2 type.
    EdamError error;
    std::string name;
    p.readStructBegin(name);
    while (true) {
      TType type;
      std::int16_t id;
      p.readFieldBegin(name, type, id);
      if (type == tp::T_STOP)
        break;
      if (id == 1 && type == tp::T_STRING) {
        p.readString(error.text);
      } else if (id == 2 && type == tp::T_I32) {
        p.readI32(error.errorCode);
      } else {
        p.skip(type);
      }
      p.readFieldEnd();
    }
    reply.applicationException = error;
    return;
  }
  std::string name;
  p.readStructBegin(name);
  while (true) {
    TType type;
    std::int16_t id;
    p.readFieldBegin(name, type, id);
    if (type == tp::T_STOP)
      break;
    // Field 0 is the return value and the higher ids are declared exceptions. The wire type of
    // field 0 picks the decoder: text for a string, notebooks for a list, a note for a struct.
    if (id == 0 && type == tp::T_STRING) {
      // Creating the string first lets an empty result be told apart from no result.
      reply.stringResult.emplace();
      p.readString(*reply.stringResult);
    } else if (id == 0 && type == tp::T_LIST) {
      reply.notebooks = ReadNotebooks(p);
    } else if (id == 0 && type == tp::T_STRUCT) {
      reply.note = ReadCreatedNote(p);
    } else if (id == 1 && type == tp::T_STRUCT) {
      reply.userException = ReadError(p);
    } else if (id == 2 && type == tp::T_STRUCT) {
      reply.systemException = ReadError(p);
    } else if (id == 3 && type == tp::T_STRUCT) {
      // EDAMNotFoundException: 1 identifier, 2 key, both strings.
      std::pair<std::string, std::string> found;
      p.readStructBegin(name);
      while (true) {
        TType t;
        std::int16_t fid;
        p.readFieldBegin(name, t, fid);
        if (t == tp::T_STOP)
          break;
        if (fid == 1 && t == tp::T_STRING) {
          p.readString(found.first);
        } else if (fid == 2 && t == tp::T_STRING) {
          p.readString(found.second);
        } else {
          p.skip(t);
        }
        p.readFieldEnd();
      }
      p.readStructEnd();
      reply.notFound = found;
    } else {
      p.skip(type);
    }
    p.readFieldEnd();
  }
  p.readStructEnd();
  p.readMessageEnd();
  // Leftover bytes mean the server wrote more than one complete message. The check is not reached
  // for an application exception, which returns earlier.
  EXPECT_EQ(buffer->available_read(), 0u) << "bytes after the reply message";
}

}  // namespace

// Posts one encoded call and decodes only a 200 answer. With no response at all, httpStatus keeps
// its initial value; other statuses are recorded without reading the body. A reply that does not
// decode marks the test as failed but still returns what was read.
ThriftReply PostThrift(httplib::Client& client, const std::string& path, const std::string& body) {
  ThriftReply reply;
  const auto res = client.Post(path, body, "application/x-thrift");
  if (!res) {
    return reply;
  }
  reply.httpStatus = res->status;
  if (res->status == 200) {
    try {
      DecodeReply(res->body, reply);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "reply does not decode: " << e.what();
    }
  }
  return reply;
}

// ---- raw HTTP ----

RawResult RawExchange(int port, const std::string& request, std::chrono::milliseconds limit) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  RawResult result;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return result;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send may take only part of the data, so the loop advances by what it took. MSG_NOSIGNAL
    // turns a write to a closed connection into an error instead of a SIGPIPE that would end the
    // test program. After an error the reading still goes ahead, as the server may have answered
    // early.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break;
    sent += static_cast<std::size_t>(n);
  }
  // One deadline covers all reading, counted from the end of sending. With a 500 ms limit, a first
  // chunk after 200 ms leaves about 300 ms for the next poll.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
      break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Both an orderly close and a receive error such as a reset count as closed. Running out of
    // time leaves the loop earlier, without setting the flag.
    if (n <= 0) {
      result.closed = true;
      break;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return result;
}

// Asks for "Connection: close" so that the exchange can end when the server closes, instead of
// lasting until the limit. The length is the body's byte count.
RawResult RawPost(int port, const std::string& path, const std::string& body,
                  std::chrono::milliseconds limit) {
  const std::string request = "POST " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/x-thrift\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  return RawExchange(port, request, limit);
}

RunResult RunChromium(const std::string& url, const std::string& action,
                      const std::filesystem::path& profile) {
  ChildProcess::Options options;
  options.args = {
      "/usr/bin/chromium",
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-breakpad",
      "--user-data-dir=" + profile.string(),
      "--window-size=1280,1500",
      // Lets the page's load handlers run before the DOM is taken.
      "--virtual-time-budget=10000",
  };
  if (geteuid() == 0) {
    options.args.push_back("--no-sandbox");  // chromium refuses to run as root with its sandbox
  }
  // The action is passed as a single argument, so it must be one complete switch.
  options.args.push_back(action);
  options.args.push_back(url);
  // HOME and the user data directory both point at the profile, which keeps the run apart from the
  // real user's browser settings.
  options.setEnv["HOME"] = profile.string();
  return RunProgram(options, std::chrono::seconds(90));
}

}  // namespace quillbox::test
