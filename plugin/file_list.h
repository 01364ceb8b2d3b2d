// The folder listing the host asks for with DPA_GetFileList.
//
// The host names a folder relative to the base folder (the "RemoteFolder"
// setting). As with a first-file search on base + "/" + relative + "*", a
// relative folder ending in "/" lists that folder, and one without lists the
// entries of its parent whose names begin with its last component; the text
// is matched literally ('*' and '?' in it are plain characters) and case
// matters, as it does for the file system. Entries come in the order the
// directory read gives them, "." and ".." included. A symbolic link is
// listed as what it is, a file line, whatever it points to. Names are the
// file system's bytes read as UTF-8 (a sequence that is not UTF-8 becomes
// U+FFFD).
//
// Paths stay below the base folder: with no base folder, with a relative
// folder that is absolute or has a ".." component, or with a folder that
// does not exist or cannot be read, the listing is empty. Plain function of
// its inputs and the file system; no state of its own.
#pragma once

#include "platform/text.h"

namespace quillbox {

// The file list text: "<FileList>" CRLF, one "<Folder name=\"…\"/>" or
// "<File name=\"…\"/>" line (CRLF) per entry with its name XML-escaped, then
// "</FileList>" with no line end.
WideString BuildFileList(WideView baseFolder, WideView relativeFolder);

}  // namespace quillbox
