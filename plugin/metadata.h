// The constant metadata definition the host asks for with
// DPA_GetMetaDataDefinition: seven field definitions (single line, multiple
// lines, yes/no, number, currency, date and time, choice) with their sample
// settings, one element per line, CRLF after every line, one tab per
// nesting level. The same text on every call and in every language; a
// plain function of nothing, callable from any thread.
#pragma once

#include "platform/text.h"

namespace quillbox {

WideString BuildMetaDataDefinition();

}  // namespace quillbox
