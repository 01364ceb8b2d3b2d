// The three Evernote Cloud API calls the upload makes, and the connections
// they travel on: UserStore.getNoteStoreUrl, NoteStore.listNotebooks and
// NoteStore.createNote, in the Thrift binary protocol over HTTP.
//
// A connection is the Thrift transport over the plug-in's HTTP transfer to
// one endpoint URL, with the binary protocol on it (strict writing, lenient
// reading, bounded string and list sizes). It honours the URL's own scheme,
// host, port and path: an https address is reached with TLS and verified
// certificates, whatever port it names. Each call is one POST request whose
// body starts with the message header 80 01 00 01, the method name and the
// sequence id 0; the call reads the reply in full before it returns.
//
// Errors: failures on the way (no response, a status other than 200, a
// reply that does not decode or breaks off) are Thrift exceptions
// (apache::thrift::TException and its transport and protocol kinds). A
// transfer that gave no response is a TransferException, a transport
// exception that keeps the transfer's failure kind (TLS, time-out, connect,
// body file, reply); TransferFailureOf gives that kind for any caught
// exception, so the upload run can tell an untrusted certificate from a
// stall while catching TException as before. A createNote the service does
// not confirm is an EvernoteError. Out of memory is std::bad_alloc. Nothing
// is caught here; the upload run catches all of them. No message ever holds
// the authentication token.
//
// A connection and the calls on it belong to one thread; the transfer must
// outlive the connection.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <thrift/protocol/TProtocol.h>

#include "evernote/http_transport.h"
#include "evernote/types.h"
#include "http/transfer.h"
#include "platform/text.h"

namespace quillbox::evernote {

// Bounds on what a reply may announce, so a corrupt or hostile reply ends in
// an exception, never in an attempt to allocate without limit. Evernote's
// own replies are far below them (an account has at most a few hundred
// notebooks).
inline constexpr int32_t kMaxReplyBytes = 256 * 1024 * 1024;
inline constexpr int32_t kMaxStringBytes = 256 * 1024 * 1024;
inline constexpr int32_t kMaxContainerElements = 100000;

struct ServiceConnection {
  std::shared_ptr<ThriftHttpTransport> transport;
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
};

// How the service declined a call.
enum class ServiceFailure {
  kUserException,         // EDAMUserException: error code and parameter
  kSystemException,       // EDAMSystemException: error code and message
  kNotFoundException,     // EDAMNotFoundException: identifier and key
  kApplicationException,  // an exception message in place of the reply
  kNoResult,              // a reply with neither a result nor an exception
};

// A call the service answered with an error, or did not confirm. The
// message names the call, the kind, the error code (with its EDAMErrorCode
// name) and the service's parameter or message text, cut short and with
// anything unprintable replaced.
class EvernoteError : public std::runtime_error {
 public:
  EvernoteError(ServiceFailure failure, int32_t errorCode, const std::string& message)
      : std::runtime_error(message), failure_(failure), errorCode_(errorCode) {}

  ServiceFailure Failure() const { return failure_; }
  // The EDAMErrorCode the service sent (0 when it sent none).
  int32_t ErrorCode() const { return errorCode_; }

 private:
  ServiceFailure failure_;
  int32_t errorCode_;
};

// The failure kind of a transfer that gave no response, when `error` is
// one (a TransferException); nothing for every other error, a status other
// than 200 and a reply that does not decode among them.
std::optional<http::TransferFailure> TransferFailureOf(const std::exception& error);

// The published name of an EDAMErrorCode ("AUTH_EXPIRED"), or "" for a code
// it does not know.
const char* ErrorCodeName(int32_t errorCode);

// A connection to the endpoint at `url` (http or https, with its own port
// and path). Nothing goes out until the first call. Throws
// TTransportException (BAD_ARGS) for an address that is not an http or https
// URL the transfer can send to, such as an empty one.
ServiceConnection OpenServiceConnection(http::Transfer& transfer, const std::string& url);

// UserStore.getNoteStoreUrl: the note store URL, widened byte for byte.
// An EDAMUserException or EDAMSystemException in the reply, or an exception
// message, gives empty text (which OpenServiceConnection then refuses); a
// user exception without an error code is a TProtocolException
// (INVALID_DATA). The reply's method name and sequence id are not checked.
WideString GetNoteStoreUrl(const ServiceConnection& connection,
                           const std::string& authenticationToken);

// NoteStore.listNotebooks: fills `notebooks` (emptied first) with the
// notebooks of the reply. An exception in the reply, an exception message
// or a reply to another method leaves it empty and raises nothing.
void ListNotebooks(const std::string& authenticationToken, std::vector<Notebook>& notebooks,
                   const ServiceConnection& connection);

// NoteStore.createNote: sends the note and reads the reply. It returns only
// when the service answers with the created note; an EDAMUserException,
// EDAMSystemException or EDAMNotFoundException, an exception message, or a
// reply without a result is an EvernoteError.
void SendCreateNote(const ServiceConnection& connection, const std::string& authenticationToken,
                    const Note& note);

}  // namespace quillbox::evernote
