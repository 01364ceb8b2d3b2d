// The three-legged OAuth 1.0a sign-in: temporary credentials from the
// service, the authorisation page in the sign-in dialog, the verifier from
// the callback address, and the exchange for token credentials. The result
// is the authentication token, kept in memory by the caller (the plug-in's
// module object) for as long as the library stays loaded; nothing is ever
// written to a file, a log or the error stream.
//
// The flow knows nothing of the module object: the caller hands it the
// configuration, the transfer every request goes through, the results to
// write, the dialog's texts and the window to run it in. Runs on the
// calling thread; the dialog's modal loop runs there too.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

#include "http/transfer.h"
#include "platform/browser_window.h"
#include "platform/config.h"
#include "platform/text.h"
#include "signin/oauth_signing.h"

namespace quillbox::signin {

// What a sign-in writes. A later sign-in overwrites these; a failed one
// leaves those it did not reach as they were.
struct SignInResults {
  WideString TemporaryToken;        // as received (it travels in URLs as it is)
  WideString TemporaryTokenSecret;  // decoded; signs the token-credentials request
  WideString AuthenticationToken;   // decoded
  WideString Verifier;              // as found in the callback address
  WideString NoteStoreUrl;          // decoded
  WideString UserId;                // decoded
};

struct SignInContext {
  const platform::Config* config = nullptr;
  http::Transfer* transfer = nullptr;
  SignInResults* results = nullptr;
  // Title (text 101) and Cancel label (text 110, host's language).
  platform::BrowserWindowTexts dialogTexts;
  // Makes the window the dialog runs in.
  std::function<std::unique_ptr<platform::BrowserWindow>()> makeWindow;
  // Where a configuration problem is reported (one line, no secret).
  std::ostream* errors = nullptr;
  SigningSources sources;
};

// The largest answer taken from a token endpoint; a longer one fails the
// request as the Evernote calls' answers do.
inline constexpr uint64_t kMaxTokenAnswerBytes = 64 * 1024;

// The whole flow; true when token credentials were obtained. A missing
// consumer key or secret fails it at once with one line on `errors`, before
// any request is sent.
bool RunSignIn(const SignInContext& context);

// The request templates on the configured service address.
WideString TemporaryCredentialsTemplate(const platform::Config& config);
WideString TokenCredentialsTemplate(const platform::Config& config);
WideString AuthorizationPageTemplate(const platform::Config& config);
// The service address followed by "/Home.action?action=oauthCallback".
WideString CallbackAddress(const platform::Config& config);

WideString BuildTemporaryCredentialsUrl(const SignInContext& context);
// The authorisation page for the temporary token; empty when the template
// does not split.
WideString BuildAuthorizationUrl(const SignInContext& context);
WideString BuildTokenCredentialsUrl(const SignInContext& context);
// The token-credentials exchange; true when the answer carried oauth_token.
bool RequestTokenCredentials(const SignInContext& context);

// The verifier in a callback address: after the last '?', from the first
// "oauth_verifier=" to the next '&' or the end, not decoded; empty when
// there is none.
WideString ExtractVerifier(WideView url);

// The temporary-credentials answer, read by name: oauth_token as received,
// oauth_token_secret decoded. False, with `results` untouched, unless the
// answer names a token that is not empty and a token secret.
bool ParseTemporaryCredentials(std::string_view body, SignInResults& results);

// The token-credentials answer, split at '&' and then each value decoded:
// oauth_token, edam_noteStoreUrl and edam_userId are taken. True when an
// oauth_token that is not empty was seen; `AuthenticationToken` is only
// written then.
bool ParseTokenCredentials(std::string_view body, SignInResults& results);

}  // namespace quillbox::signin
