// Feeds arbitrary settings texts to the settings reader. The bytes are taken
// as UTF-16 code units, low byte first (a trailing odd byte is dropped), as
// the host's text would arrive, so unpaired surrogates, NULs and every other
// unit value are reachable.
//
// Besides not crashing, the text the root writes after any read must itself
// read without failure, and one more write and read must change nothing
// (the first write may still settle a value: whitespace-only text is
// dropped and line ends are normalised when read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "settings/dpa_settings.h"

namespace {

DPAUtils::WideString UnitsOf(const uint8_t* data, size_t size) {
  DPAUtils::WideString text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return text;
}

DPAUtils::WideString ReadBack(const DPAUtils::WideString& text) {
  DPAUtils::DPAPlugInSettings settings;
  if (!DPAUtils::ReadSettingsText(settings, text)) {
    std::abort();  // a written settings text must always read
  }
  return settings.ToXml();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DPAUtils::DPAPlugInSettings settings;
  DPAUtils::ReadSettingsText(settings, UnitsOf(data, size));
  const DPAUtils::WideString first = settings.ToXml();
  const DPAUtils::WideString second = ReadBack(first);
  if (ReadBack(second) != second) {
    std::abort();
  }
  return 0;
}
