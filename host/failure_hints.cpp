/*
 * Picks advice by elimination, using only the values in the context. An unknown plug-in id gets no
 * lines, then a failed sign-in is handled, then a send without a sign-in; what remains is a send
 * that failed although signed in.
 */
#include "host/failure_hints.h"

namespace quillbox::host {

namespace {

constexpr std::string_view kQuillboxId = "{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}";

// Shared by the sign-in and the signed-in send answers. With no URL in the environment, the line
// names the configuration file and the default address instead.
std::string ServiceHint(const FailureContext& context) {
  const std::string now = context.serviceUrl ? "now " + *context.serviceUrl
                                             : "unset, so service_url in " + context.configFile +
                                                   " or https://www.evernote.com";
  return "  the service could not be reached: check QUILLBOX_SERVICE_URL (" + now +
         ") and the network";
}

}  // namespace

std::vector<std::string> FailureHints(const FailureContext& context) {
  // The comparison is exact: braces and lower-case letters must match.
  if (context.uniqueId != kQuillboxId) {
    return {};
  }
  // Tested before signedIn, because a failed first sign-in leaves that flag false and would
  // otherwise get the advice for a send without a sign-in.
  if (context.step == FailedStep::kSignIn) {
    return {
        "the sign-in failed; Quillbox tells the host no reason, so these are only the likely "
        "fixes:",
        "  the consumer key or secret is missing (Quillbox names it in a line above) or wrong: "
        "set QUILLBOX_CONSUMER_KEY and QUILLBOX_CONSUMER_SECRET, or consumer_key and "
        "consumer_secret in " +
            context.configFile,
        ServiceHint(context),
    };
  }
  if (!context.signedIn) {
    return {
        "not sent: Quillbox sends only after a sign-in in the same run (it keeps the sign-in "
        "in memory while it is loaded): use send --signin, or signin then send in dpa-host "
        "shell",
    };
  }
  return {
      "not sent; Quillbox tells the host no reason (its message above may), so these are only "
      "the likely fixes:",
      ServiceHint(context),
      "  the sign-in has expired or was revoked: sign in again",
      "  a file changed or went missing while it was sent: send it again",
  };
}

}  // namespace quillbox::host
