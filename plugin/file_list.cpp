#include "plugin/file_list.h"

namespace quillbox {

WideString BuildFileList(WideView /*baseFolder*/, WideView /*relativeFolder*/) {
  return u"<FileList>\r\n</FileList>";
}

}  // namespace quillbox
