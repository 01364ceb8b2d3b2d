#include "resources/string_tables.h"

namespace quillbox::resources {

std::span<const StringTable> StringTables() { return {}; }

}  // namespace quillbox::resources
