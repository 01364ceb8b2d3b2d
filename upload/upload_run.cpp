#include "upload/upload_run.h"

#include <cstdint>
#include <vector>

#include "evernote/service_calls.h"
#include "http/http_client.h"
#include "upload/note_assembly.h"

namespace quillbox::upload {

namespace {

// The run up to the confirmed note; every failure on the way is an
// exception, every quiet ending a false.
bool Upload(const UploadContext& context) {
  if (context.queue.empty() || context.authenticationToken.empty()) {
    return false;
  }
  // The token is ASCII; each UTF-16 unit keeps its low byte.
  const std::string token = NarrowLowBytes(context.authenticationToken);
  const std::unique_ptr<http::Transfer> transfer = context.makeTransfer();

  const evernote::ServiceConnection userStore =
      evernote::OpenServiceConnection(*transfer, context.serviceUrl + "/edam/user");
  const WideString noteStoreUrl = evernote::GetNoteStoreUrl(userStore, token);
  // The service answers an expired or refused token with no URL; that ends
  // the run quietly, before a connection to nowhere would raise an error.
  WideString host;
  uint16_t port = 0;
  WideString path;
  if (!http::HttpClient::SplitUrl(noteStoreUrl, host, port, path)) {
    return false;
  }
  const evernote::ServiceConnection noteStore =
      evernote::OpenServiceConnection(*transfer, NarrowLowBytes(noteStoreUrl));
  // The list is not used: the note names no notebook and goes to the
  // account's default one.
  std::vector<evernote::Notebook> notebooks;
  evernote::ListNotebooks(token, notebooks, noteStore);

  const evernote::Note note = AssembleNote(context.files, context.queue);
  evernote::SendCreateNote(noteStore, token, note);
  return true;
}

}  // namespace

bool RunUpload(const UploadContext& context) {
  // The files of this job never travel with a later one, however the run
  // ends (the message box itself failing included).
  struct EmptyOnExit {
    UploadQueue& queue;
    ~EmptyOnExit() { queue.clear(); }
  } emptyOnExit{context.queue};

  try {
    return Upload(context);
  } catch (...) {
    // Every failure ends the same way; the message box is shown below,
    // once the run's connections and note are released.
  }
  if (context.messages != nullptr) {
    try {
      context.messages->Show(context.failureCaption, context.failureText,
                             platform::MessageIcon::kError);
    } catch (...) {
      // Nothing more can be told.
    }
  }
  return false;
}

}  // namespace quillbox::upload
