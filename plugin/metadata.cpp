#include "plugin/metadata.h"

namespace quillbox {

WideString BuildMetaDataDefinition() { return {}; }

}  // namespace quillbox
