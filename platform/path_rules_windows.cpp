// Path rules on Windows: '\' and '/' both separate; "C:...", "\..." and
// "\\server\share" are not relative; ':' in a name names a drive or an
// alternate stream; and the system drops trailing dots and spaces from a
// name, so ". ." or "..." can stand for "..".
#include "platform/path_rules.h"

namespace quillbox::platform {

namespace {

// A name made of dots and spaces only, two or more of them: the system may
// read it as "..".
bool CouldMeanParent(WideView name) {
  return name.size() >= 2 && name.find_first_not_of(u". ") == WideView::npos;
}

}  // namespace

bool IsPathSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

std::size_t FindLastPathSeparator(WideView path) {
  return path.find_last_of(u"/\\");
}

bool IsOnePathComponent(WideView name) {
  return !name.empty() && name != u"." && !CouldMeanParent(name) &&
         name.find_first_of(WideView(u"/\\:\0", 4)) == WideView::npos &&
         // "abc." or "abc " would make the folder "abc".
         name.back() != u'.' && name.back() != u' ';
}

bool StaysBelow(WideView relative) {
  if (relative.find_first_of(WideView(u":\0", 2)) != WideView::npos ||
      (!relative.empty() && IsPathSeparator(relative.front()))) {
    return false;
  }
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of(u"/\\", start);
    if (end == WideView::npos) {
      end = relative.size();
    }
    if (CouldMeanParent(relative.substr(start, end - start))) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::size_t MaxPathLength() {
  // The wide-character calls take 32,767 units with the "\\?\" form the
  // file system uses for long paths.
  return 32000;
}

}  // namespace quillbox::platform
