// The folder listing the host asks for with DPA_GetFileList.
//
// The host names a folder relative to the base folder (the "RemoteFolder"
// setting). As with a first-file search on base + "/" + relative + "*", a
// relative folder ending in "/" lists that folder, and one without lists the
// entries of its parent whose names begin with its last component; the text
// is matched literally ('*' and '?' in it are plain characters) and case
// matters, as it does for the file system. "." and ".." come first, then the
// entries in the order the file system gives them. An entry is listed as
// what it names: a symbolic link to a folder is a folder line, any other
// link (a dangling one too) a file line. A name XML cannot carry, even
// escaped (a control character other than tab, line feed and carriage
// return, or bytes that are not UTF-8), is left out, so that one such file
// cannot make the whole listing unreadable.
//
// Paths stay below the base folder as the host names them: with no base
// folder, with a relative folder that is absolute or has a ".." component,
// or with a folder that does not exist or cannot be read, the listing is
// empty. Symbolic links inside the base folder are the user's own and are
// followed, wherever they point. Reads the file system through the seam it
// is given; no state of its own.
#pragma once

#include "platform/file_system.h"
#include "platform/text.h"

namespace quillbox {

// The file list text: "<FileList>" CRLF, one "<Folder name=\"…\"/>" or
// "<File name=\"…\"/>" line (CRLF) per entry with its name XML-escaped, then
// "</FileList>" with no line end.
WideString BuildFileList(platform::FileSystem& files, WideView baseFolder, WideView relativeFolder);

}  // namespace quillbox
