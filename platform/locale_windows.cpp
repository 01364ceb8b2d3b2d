// The platform language on Windows: the user's interface language.
#include <windows.h>

#include "platform/locale.h"

namespace quillbox::platform {

uint16_t PlatformLanguageId() {
  return LanguageIdForWindowsLanguage(GetUserDefaultUILanguage());
}

}  // namespace quillbox::platform
