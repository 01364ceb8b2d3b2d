// The references an XML text may hold without a document type: the five
// predefined entities and character references. The rules live with the
// other XML helpers in util/xml.h; these names keep the settings room's
// spelling of them.
#pragma once

#include "util/xml.h"

namespace DPAUtils {

using quillbox::util::IsXmlCharacter;
using quillbox::util::ReadXmlReference;
using quillbox::util::XmlReference;

}  // namespace DPAUtils
