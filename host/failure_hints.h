// What the host can suggest after a plug-in reported that a sign-in or a
// send failed. The C boundary carries only 0 or 1, never a reason, so these
// are hints: the likely causes and their fixes, worded as such. They are
// given for a plug-in the host knows by its unique id (Quillbox); for any
// other the result line stands alone.
//
// Pure function; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::host {

enum class FailedStep { kSignIn, kSend };

struct FailureContext {
  std::string_view uniqueId;
  FailedStep step = FailedStep::kSend;
  // Whether a sign-in succeeded earlier in this loaded plug-in.
  bool signedIn = false;
  // QUILLBOX_SERVICE_URL as this process's environment has it.
  std::optional<std::string> serviceUrl;
  // Where Quillbox's configuration file is looked for.
  std::string configFile;
};

// The hint lines, without a line feed; none for a plug-in the host does
// not know.
std::vector<std::string> FailureHints(const FailureContext& context);

}  // namespace quillbox::host
