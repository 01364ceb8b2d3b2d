// Feeds arbitrary reply bodies to the Evernote calls. The first byte picks
// the call (getNoteStoreUrl, listNotebooks or createNote; with its high bit
// set a createNote follows on the same connection); the rest is the body of
// every HTTP 200 reply the fake transfer gives. A call may only return or
// end in the client's expected exceptions; anything else (another
// exception, a crash, a huge allocation) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <thrift/Thrift.h>

#include "evernote/service_calls.h"

namespace {

class CannedTransfer : public quillbox::http::Transfer {
 public:
  explicit CannedTransfer(std::string body) : body_(std::move(body)) {}

  quillbox::http::Response Perform(const quillbox::http::Request&) override {
    quillbox::http::Response response;
    response.status = 200;
    response.body = body_;
    return response;
  }

 private:
  std::string body_;
};

void Run(uint8_t choice, const quillbox::evernote::ServiceConnection& connection,
         std::size_t bodySize) {
  using namespace quillbox::evernote;
  switch (choice % 3) {
    case 0: {
      const quillbox::WideString url = GetNoteStoreUrl(connection, "token");
      if (url.size() > bodySize) {
        __builtin_trap();
      }
      break;
    }
    case 1: {
      std::vector<Notebook> notebooks;
      ListNotebooks("token", notebooks, connection);
      // Every notebook takes at least its stop byte.
      if (notebooks.size() > bodySize) {
        __builtin_trap();
      }
      break;
    }
    default: {
      Note note;
      note.title = "fuzz";
      note.isset.title = true;
      SendCreateNote(connection, "token", note);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const uint8_t choice = data[0];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t bodySize = body.size();
  CannedTransfer transfer(std::move(body));
  const quillbox::evernote::ServiceConnection connection =
      quillbox::evernote::OpenServiceConnection(transfer, "http://127.0.0.1:1/edam/user");
  try {
    Run(choice, connection, bodySize);
    if ((choice & 0x80u) != 0) {
      Run(2, connection, bodySize);
    }
  } catch (const apache::thrift::TException&) {
  } catch (const quillbox::evernote::EvernoteError&) {
  }
  return 0;
}
