// The MIME type of a resource, chosen by the extension of its local file
// from a fixed table of 27 extensions. Pure; any thread.
#pragma once

#include "platform/text.h"

namespace quillbox::upload {

// The type for `path` (a full path or a bare name): the text after the last
// "." anywhere in it, lower-cased in ASCII only, compared whole with the
// table's extensions. Anything not in the table (no dot, a trailing dot, a
// dot only in a folder name, an unknown extension) is
// "application/octet-stream": the service refuses a whole note whose
// resource types do not have the form type/subtype, so a wildcard would
// lose the job.
WideString MimeTypeForPath(WideView path);

}  // namespace quillbox::upload
