// The constant metadata definition the host asks for with
// DPA_GetMetaDataDefinition.
#pragma once

#include "platform/text.h"

namespace quillbox {

WideString BuildMetaDataDefinition();

}  // namespace quillbox
