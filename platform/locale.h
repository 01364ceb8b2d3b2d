// The platform's user-interface language, as a Windows language id: on
// Linux taken from LC_ALL, then LC_MESSAGES, then LANG (the first one set
// and not empty); on Windows the user's interface language
// (GetUserDefaultUILanguage). One implementation file per platform.
#pragma once

#include <cstdint>
#include <string>

#include "platform/environment.h"

namespace quillbox::platform {

// Maps a locale name such as "de_DE.UTF-8" to one of the nine language ids
// the plug-in has texts for; anything else is 1033 (English, US).
uint16_t LanguageIdForLocale(const std::string& locale);
// The language of the process environment (or of `environment` in tests).
uint16_t PlatformLanguageId(const EnvironmentLookup& environment);
// Maps any Windows language id to one of the nine the same way.
uint16_t LanguageIdForWindowsLanguage(uint16_t languageId);
// The language of the running process's platform.
uint16_t PlatformLanguageId();

}  // namespace quillbox::platform
