// The OLE string library: BSTR allocation with the Windows layout. Built as
// its own shared library so the plug-in and the host share one allocator.
#include "dpa/oleauto.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The block holds the byte count, the text and a 16-bit terminator.
constexpr std::size_t kPrefix = sizeof(uint32_t);

BSTR AllocateUnits(uint32_t length) {
  // The byte count is 32 bits: refuse lengths whose byte count overflows it.
  if (length > (std::numeric_limits<uint32_t>::max() - kPrefix - sizeof(OLECHAR)) / 2) {
    return nullptr;
  }
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) {
    return nullptr;
  }
  const auto count = static_cast<uint32_t>(bytes);
  std::memcpy(block, &count, kPrefix);
  auto* text = reinterpret_cast<BSTR>(block + kPrefix);
  text[length] = u'\0';
  return text;
}

}  // namespace

extern "C" {

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  BSTR result = AllocateUnits(length);
  if (result != nullptr) {
    if (text != nullptr) {
      std::memcpy(result, text, std::size_t{length} * sizeof(OLECHAR));
    } else {
      std::memset(result, 0, std::size_t{length} * sizeof(OLECHAR));
    }
  }
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) {
    return nullptr;
  }
  std::size_t length = 0;
  while (text[length] != u'\0') {
    ++length;
  }
  if (length > std::numeric_limits<uint32_t>::max()) {
    return nullptr;
  }
  return SysAllocStringLen(text, static_cast<uint32_t>(length));
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) {
    return 0;
  }
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  return bytes / static_cast<uint32_t>(sizeof(OLECHAR));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) {
    std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
  }
}

}  // extern "C"
