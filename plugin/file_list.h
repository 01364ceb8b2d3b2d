// The folder listing the host asks for with DPA_GetFileList.
#pragma once

#include "platform/text.h"

namespace quillbox {

// The file list text for the entries matching base + "/" + relative + "*".
WideString BuildFileList(WideView baseFolder, WideView relativeFolder);

}  // namespace quillbox
