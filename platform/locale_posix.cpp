// The platform language on Linux: the message catalogue variables.
#include "platform/locale.h"

namespace quillbox::platform {

uint16_t PlatformLanguageId() {
  return PlatformLanguageId(ProcessEnvironment);
}

}  // namespace quillbox::platform
