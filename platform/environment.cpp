/*
 * Copies a process environment variable into an owned string, keeping unset distinct from empty.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace quillbox::platform {

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace quillbox::platform
