// The plug-in's string tables: ten texts (ids 101 to 110) in each of nine
// languages, compiled in as constant data.
//
// Each table belongs to exactly one Windows language id, the ones that
// DPA_Initialize can select. A text's length is the length of its view, so a
// text may hold any character, line feeds included. The data is immutable
// and may be read from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillbox::resources {

struct StringTableEntry {
  uint32_t id;
  std::u16string_view text;
};

struct StringTable {
  uint16_t languageId;
  std::span<const StringTableEntry> entries;
};

// Every table, one per language id, English (1033) first.
std::span<const StringTable> StringTables();

}  // namespace quillbox::resources
