#include "plugin/localized_text.h"

namespace quillbox {

WideString LoadLocalizedText(uint16_t /*languageId*/, uint32_t /*id*/) { return {}; }

WideString LoadFrameworkText(uint32_t /*id*/) { return {}; }

}  // namespace quillbox
