#include "plugin/file_list.h"

#include <string>
#include <string_view>

#include "platform/path_rules.h"
#include "settings/dpa_settings.h"
#include "util/utf.h"
#include "util/xml.h"

namespace quillbox {

namespace {

// Whether every character of the name may stand in an XML document, escaped
// where need be. An unpaired surrogate counts as the character it is.
bool XmlCanCarry(WideView name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (util::IsHighSurrogate(c) && i + 1 < name.size() && util::IsLowSurrogate(name[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    }
    if (!util::IsXmlCharacter(c)) {
      return false;
    }
  }
  return true;
}

void AppendEntry(WideString& text, WideView name, platform::EntryKind kind) {
  text += kind == platform::EntryKind::kFolder ? u"<Folder name=\"" : u"<File name=\"";
  // A reader turns a tab or line end written as it is in an attribute value
  // into a space, so those are written as character references.
  for (const char16_t unit : DPAUtils::EscapeXmlText(name)) {
    switch (unit) {
      case u'\t':
        text += u"&#9;";
        break;
      case u'\n':
        text += u"&#10;";
        break;
      case u'\r':
        text += u"&#13;";
        break;
      default:
        text += unit;
        break;
    }
  }
  text += u"\"/>\r\n";
}

}  // namespace

WideString BuildFileList(platform::FileSystem& files, WideView baseFolder,
                         WideView relativeFolder) {
  WideString text = u"<FileList>\r\n";
  const bool listable = !baseFolder.empty() && baseFolder.find(u'\0') == WideView::npos &&
                        relativeFolder.find(u'\0') == WideView::npos &&
                        platform::StaysBelow(relativeFolder);
  if (listable) {
    // The folder part of the relative folder names the folder to read; its
    // last component, if any, is the prefix the entries must begin with.
    const std::size_t slash = platform::FindLastPathSeparator(relativeFolder);
    const std::size_t prefixStart = slash == WideView::npos ? 0 : slash + 1;
    const WideString folder =
        WideString(baseFolder) + u"/" + WideString(relativeFolder.substr(0, prefixStart));
    const WideView prefix = relativeFolder.substr(prefixStart);

    if (const auto entries = files.ListFolder(folder)) {
      // A directory search gives a folder's own two entries first.
      for (const WideView self : {WideView(u"."), WideView(u"..")}) {
        if (self.starts_with(prefix)) {
          AppendEntry(text, self, platform::EntryKind::kFolder);
        }
      }
      for (const auto& entry : *entries) {
        if (WideView(entry.name).starts_with(prefix) && XmlCanCarry(entry.name)) {
          AppendEntry(text, entry.name, entry.kind);
        }
      }
    }
  }
  text += u"</FileList>";
  return text;
}

}  // namespace quillbox
