// The process environment, read through one function so that the
// configuration and the locale ask for variables the same way and tests can
// hand in an environment of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillbox::platform {

// Gives the value of an environment variable, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The variable's value in the process environment, or nothing when unset.
// Not safe against a thread that changes the environment at the same time.
std::optional<std::string> ProcessEnvironment(const char* name);

}  // namespace quillbox::platform
