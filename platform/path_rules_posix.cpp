// Path rules on Linux: '/' separates, a leading '/' makes a path absolute.
#include <climits>

#include "platform/path_rules.h"

namespace quillbox::platform {

bool IsPathSeparator(char16_t c) {
  return c == u'/';
}

std::size_t FindLastPathSeparator(WideView path) {
  return path.rfind(u'/');
}

bool IsOnePathComponent(WideView name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == WideView::npos &&
         name.find(u'\0') == WideView::npos;
}

bool StaysBelow(WideView relative) {
  if (relative.find(u'\0') != WideView::npos || (!relative.empty() && relative.front() == u'/')) {
    return false;
  }
  std::size_t start = 0;
  // The bound is <= so that the empty component after a trailing '/' also gets its turn; start
  // then passes size() and the loop ends. In "a/../b" the second turn takes units 2 to 3, which
  // are "..", and refuses the path.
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

std::size_t MaxPathLength() {
  // PATH_MAX counts the terminating NUL, so the text gets one byte less.
  return PATH_MAX - 1;
}

}  // namespace quillbox::platform
