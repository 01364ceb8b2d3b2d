// The upload run: the queued files go to the signed-in account as one new
// note, and the queue is emptied whatever happens.
//
// The run asks the UserStore for the account's note store URL, opens the
// note store at that URL (its own scheme, host, port and path), lists the
// notebooks, assembles the note (a digest pass over every file) and sends
// it with createNote, whose reply must confirm the note. One transfer is
// made per run and nothing is kept between runs. Runs on the host's thread;
// the failure message is modal on it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/transfer.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "upload/upload_queue.h"

namespace quillbox::upload {

// Everything a run works with, owned by the caller.
struct UploadContext {
  UploadQueue& queue;                // read, then emptied
  WideView authenticationToken;      // empty: not signed in
  std::string serviceUrl;            // scheme, host and optional port of the service
  platform::FileSystem& files;       // every queued file is read through it
  platform::MessageBoxes* messages;  // shows the failure message; null shows none
  WideString failureCaption;         // its caption
  WideString failureText;            // its text
  // Makes the run's transfer; called only when the run goes on the network.
  std::function<std::unique_ptr<http::Transfer>()> makeTransfer;
};

// True when the service confirmed the note. False without a message, and
// without any traffic, for an empty queue or an empty token; false without
// a message when the note store URL the service gives is not one to send to
// (an expired or refused token gives an empty one). Any other failure (the
// service unreachable, an error status, a reply that breaks off or does not
// decode, a stall, a note the service refuses, a queued file that cannot be
// read whole or changes before it has been sent, memory running out) shows
// the failure message once and gives false. Nothing is thrown.
bool RunUpload(const UploadContext& context);

}  // namespace quillbox::upload
