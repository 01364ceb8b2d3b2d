// Feeds arbitrary file names, as UTF-16 units (unpaired surrogates and NULs
// included), to the two rules the upload takes from a queued file's name:
// MimeTypeForPath and TitleFromFileName. The type is always one of the
// table's "type/subtype" texts or the unknown type, and the title is the
// name cut before its last dot, or the whole name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "upload/mime_types.h"
#include "upload/note_assembly.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillbox::WideString name(size / 2, u'\0');
  for (size_t i = 0; i < name.size(); ++i) {
    name[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }

  const quillbox::WideString type = quillbox::upload::MimeTypeForPath(name);
  const size_t slash = type.find(u'/');
  Check(slash != quillbox::WideString::npos && slash > 0 && slash + 1 < type.size());
  for (const char16_t unit : type) {
    Check(unit > u' ' && unit < 0x7F);
  }
  const size_t dot = name.rfind(u'.');
  if (dot == quillbox::WideString::npos) {
    Check(type == u"application/octet-stream");
  }

  const quillbox::WideString title = quillbox::upload::TitleFromFileName(name);
  if (dot == quillbox::WideString::npos) {
    Check(title == name);
  } else {
    Check(title.size() == dot && name.compare(0, dot, title) == 0);
  }
  // The title is what the note carries: its UTF-8 form always converts.
  static_cast<void>(quillbox::ToUtf8(title));
  return 0;
}
