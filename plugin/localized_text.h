// The plug-in's texts in nine languages, looked up two ways: by the language
// the host chose (a language id) and by the platform's user-interface
// language (the locale environment, LC_ALL, LC_MESSAGES, then LANG).
//
// The tables are constant; the lookups may run on any thread, but the
// framework lookup reads the process environment, so it must not race with
// a change of it.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace quillbox {

// Text ids of the string tables.
enum TextId : uint32_t {
  kTextDisplayName = 101,
  kTextDescription = 102,
  kTextTemporaryTokenFailed = 103,
  kTextAccessTokenFailed = 104,
  kTextJobUnreadable = 105,
  kTextUploadFailed = 106,
  kTextAllUploaded = 107,
  kTextNoFilesSelected = 108,
  kTextProcessingFile = 109,
  kTextCancel = 110,
};

// The text `id` of exactly the table of `languageId`, with no fallback to
// any other language; empty when that table or that text does not exist.
// The neutral language id 0 (the module's language before DPA_Initialize)
// stands for the platform's language, as for the framework lookup.
WideString LoadLocalizedText(uint16_t languageId, uint32_t id);

// The text `id` in the platform's user-interface language (the locale
// environment), whatever language the host chose.
WideString LoadFrameworkText(uint32_t id);

}  // namespace quillbox
