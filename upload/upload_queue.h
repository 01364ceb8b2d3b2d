// The files waiting for an upload run: the job intake appends, the run reads
// them in order and empties the queue when it ends. Plain values; used on
// the host's thread only.
#pragma once

#include <vector>

#include "platform/text.h"

namespace quillbox {

// One file to upload.
struct UploadQueueEntry {
  WideString destinationFileName;  // the name it is to carry at the destination
  WideString localPath;            // full path of the file on disk
};

using UploadQueue = std::vector<UploadQueueEntry>;

}  // namespace quillbox
