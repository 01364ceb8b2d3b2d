#include "plugin/file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "settings/dpa_settings.h"

namespace quillbox {

namespace {

// Whether the host's relative folder stays below the base folder.
bool StaysBelowBase(WideView relative) {
  if (!relative.empty() && relative.front() == u'/') {
    return false;
  }
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find(u'/', start);
    if (end == WideView::npos) {
      end = relative.size();
    }
    if (relative.substr(start, end - start) == u"..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool IsDirectory(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) {
    return entry.d_type == DT_DIR;
  }
  // Some file systems do not tell the kind in the entry itself.
  struct stat info {};
  return fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

WideString BuildFileList(WideView baseFolder, WideView relativeFolder) {
  WideString text = u"<FileList>\r\n";
  const bool listable = !baseFolder.empty() && baseFolder.find(u'\0') == WideView::npos &&
                        relativeFolder.find(u'\0') == WideView::npos &&
                        StaysBelowBase(relativeFolder);
  if (listable) {
    // The folder part of the relative folder names the folder to read; its
    // last component, if any, is the prefix the entries must begin with.
    const std::string relative = ToUtf8(relativeFolder);
    const std::size_t slash = relative.rfind('/');
    const std::size_t prefixStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = ToUtf8(baseFolder) + "/" + relative.substr(0, prefixStart);
    const std::string_view prefix = std::string_view(relative).substr(prefixStart);

    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (dir) {
      while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) {
          continue;
        }
        text += IsDirectory(dir.get(), *entry) ? u"<Folder name=\"" : u"<File name=\"";
        text += DPAUtils::EscapeXmlText(FromUtf8(name));
        text += u"\"/>\r\n";
      }
    }
  }
  text += u"</FileList>";
  return text;
}

}  // namespace quillbox
