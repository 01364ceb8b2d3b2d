// The string tables: ten texts (ids 101 to 110) in each of nine languages.
#pragma once

#include <cstdint>
#include <span>

namespace quillbox::resources {

struct StringTableEntry {
  uint32_t id;
  const char16_t* text;  // NUL-terminated
};

struct StringTable {
  uint16_t languageId;
  std::span<const StringTableEntry> entries;
};

// Every table, one per language id.
std::span<const StringTable> StringTables();

}  // namespace quillbox::resources
