/*
 * Carries out the whole sign-in: a signed request for temporary credentials, the user's approval
 * in a browser dialog, and a second signed request that trades the verifier for the authentication
 * token. RunSignIn takes the steps in that order, and they hand their values on through the shared
 * SignInResults. The temporary token goes into both the authorisation page and the second request,
 * while its secret and the verifier serve only the latter. The first failure ends the sign-in, and
 * values stored before it stay in the results.
 */
#include "signin/sign_in_flow.h"

#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "http/http_client.h"
#include "signin/sign_in_dialog.h"

namespace quillbox::signin {
namespace {

// One signed GET to a token endpoint: the answer's body when the status is
// 200 and the body arrived whole within the limit.
std::optional<std::string> Exchange(const SignInContext& context, WideView url) {
  // The URL builders return an empty text when their template does not split, so that case ends
  // here without a request.
  if (url.empty()) {
    return std::nullopt;
  }
  http::HttpClient client(*context.transfer);
  client.LimitAnswerBody(kMaxTokenAnswerBytes);
  if (client.SendRequest(u"GET", url, {}, nullptr, 0) != 200) {
    return std::nullopt;
  }
  WideString body;
  if (!client.ReadResponse(body)) {
    return std::nullopt;
  }
  // The client widened one unit per byte; this gives the bytes back.
  return NarrowLowBytes(body);
}

// Calls `take(name, value)` for every '&'-separated pair of `body`, split
// at the pair's first '='; a pair without '=' is a name with an empty value.
template <typename Fn>
void ForEachPair(std::string_view body, Fn&& take) {
  // An empty body still gives one call, with an empty name and value, which both parsers ignore.
  while (true) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      take(pair, std::string_view());
    } else {
      take(pair.substr(0, eq), pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) {
      return;
    }
    body.remove_prefix(amp + 1);
  }
}

WideString ServiceAddress(const platform::Config& config) {
  return FromUtf8(config.serviceUrl);
}

// The consumer credentials must be configured; says which one is missing.
bool ConsumerCredentialsPresent(const SignInContext& context) {
  const platform::Config& config = *context.config;
  const char* missing = nullptr;
  // The key is tested first, so when both credentials are missing only the key is reported.
  if (config.consumerKey.empty()) {
    missing =
        "no OAuth consumer key is configured (QUILLBOX_CONSUMER_KEY, or consumer_key in "
        "quillbox.conf)";
  } else if (!config.consumerSecret || config.consumerSecret->empty()) {
    missing =
        "no OAuth consumer secret is configured (QUILLBOX_CONSUMER_SECRET, or "
        "consumer_secret in quillbox.conf)";
  }
  if (missing == nullptr) {
    return true;
  }
  // The error stream is optional; without one the sign-in fails silently.
  if (context.errors != nullptr) {
    *context.errors << "Quillbox: cannot sign in: " << missing << "\n";
    context.errors->flush();
  }
  return false;
}

WideString ConsumerSecret(const platform::Config& config) {
  return config.consumerSecret ? FromUtf8(*config.consumerSecret) : WideString();
}

}  // namespace

WideString CallbackAddress(const platform::Config& config) {
  // CallbackMatchOf searches for "?action=oauthCallback", so the two must change together, or the
  // dialog would no longer recognise the callback page.
  return ServiceAddress(config) + u"/Home.action?action=oauthCallback";
}

WideString TemporaryCredentialsTemplate(const platform::Config& config) {
  // Placeholders only: signing replaces or drops every value but the
  // callback's, which travels percent-encoded.
  return ServiceAddress(config) +
         u"/oauth?oauth_consumer_key=key&oauth_signature=signature&oauth_signature_method=HMAC-"
         u"SHA1&oauth_timestamp=0&oauth_nonce=0&oauth_version=1.0&oauth_callback=" +
         PercentEncode(CallbackAddress(config));
}

WideString TokenCredentialsTemplate(const platform::Config& config) {
  // Signing drops the token and verifier placeholders and adds the real values when they are not
  // empty. There is no oauth_callback here, so the second request carries none.
  return ServiceAddress(config) +
         u"/oauth?oauth_consumer_key=key&oauth_signature=signature&oauth_signature_method=HMAC-"
         u"SHA1&oauth_timestamp=0&oauth_nonce=0&oauth_token=token&oauth_verifier=verifier&oauth_"
         u"version=1.0";
}

WideString AuthorizationPageTemplate(const platform::Config& config) {
  return ServiceAddress(config) + u"/OAuth.action?oauth_token=token";
}

WideString BuildTemporaryCredentialsUrl(const SignInContext& context) {
  const platform::Config& config = *context.config;
  // No token, token secret or verifier exists yet. The three empty arguments keep oauth_token and
  // oauth_verifier out of the request and leave the signing key as the consumer secret and '&'.
  return SignRequestUrl(TemporaryCredentialsTemplate(config), FromUtf8(config.consumerKey),
                        ConsumerSecret(config), {}, {}, {}, context.sources);
}

WideString BuildAuthorizationUrl(const SignInContext& context) {
  const WideString page = AuthorizationPageTemplate(*context.config);
  WideString host;
  uint16_t port = 0;
  WideString path;
  if (!http::HttpClient::SplitUrl(page, host, port, path)) {
    return {};
  }
  // The token is appended without encoding because it is kept in the form in which the service
  // sent it. ParseTemporaryCredentials must have stored it first.
  return page.substr(0, page.find(u'?')) + u"?oauth_token=" + context.results->TemporaryToken;
}

WideString BuildTokenCredentialsUrl(const SignInContext& context) {
  const platform::Config& config = *context.config;
  const SignInResults& results = *context.results;
  // Needs the results of both earlier steps: the temporary token with its secret, and the verifier
  // from the callback.
  return SignRequestUrl(TokenCredentialsTemplate(config), FromUtf8(config.consumerKey),
                        ConsumerSecret(config), results.TemporaryToken,
                        results.TemporaryTokenSecret, results.Verifier, context.sources);
}

WideString ExtractVerifier(WideView url) {
  // The query is taken from the last '?', or is the whole text when there is none. From
  // "/Home.action?action=oauthCallback&oauth_verifier=AB&x=1" the result is "AB".
  const std::size_t question = url.rfind(u'?');
  const WideView query = question == WideView::npos ? url : url.substr(question + 1);
  constexpr WideView kName = u"oauth_verifier=";
  const std::size_t at = query.find(kName);
  if (at == WideView::npos) {
    return {};
  }
  const WideView rest = query.substr(at + kName.size());
  // Without a following '&' the verifier runs to the end. It is not decoded, since SignParameters
  // puts it into the next query as it stands.
  return WideString(rest.substr(0, rest.find(u'&')));
}

bool ParseTemporaryCredentials(std::string_view body, SignInResults& results) {
  std::optional<std::string_view> token;
  std::optional<std::string_view> secret;
  ForEachPair(body, [&](std::string_view name, std::string_view value) {
    // The first occurrence of a name wins here, whereas ParseTokenCredentials keeps the last.
    if (name == "oauth_token" && !token) {
      token = value;
    } else if (name == "oauth_token_secret" && !secret) {
      secret = value;
    }
  });
  // An empty secret is accepted but a missing one is not. Nothing has been written to the results
  // yet, so a refused answer leaves them unchanged.
  if (!token || token->empty() || !secret) {
    return false;
  }
  // The token travels in URLs as it came; the secret is a key, so it is
  // used decoded (signing encodes it again).
  results.TemporaryToken = WidenBytes(*token);
  results.TemporaryTokenSecret = FromUtf8(PercentDecode(*secret));
  return true;
}

bool ParseTokenCredentials(std::string_view body, SignInResults& results) {
  std::optional<WideString> token;
  std::optional<WideString> noteStoreUrl;
  std::optional<WideString> userId;
  // Split first, then decode each value: a value may hold an encoded '&'
  // or '='.
  ForEachPair(body, [&](std::string_view name, std::string_view value) {
    if (name == "oauth_token") {
      token = FromUtf8(PercentDecode(value));
    } else if (name == "edam_noteStoreUrl") {
      noteStoreUrl = FromUtf8(PercentDecode(value));
    } else if (name == "edam_userId") {
      userId = FromUtf8(PercentDecode(value));
    }
  });
  // Tested before anything is stored, so an answer without a token changes none of the three
  // results.
  if (!token || token->empty()) {
    return false;
  }
  results.AuthenticationToken = std::move(*token);
  // The address and the user id are optional: when one is missing, the sign-in still succeeds and
  // the field keeps its earlier value. A name present with an empty value does overwrite it.
  if (noteStoreUrl) {
    results.NoteStoreUrl = std::move(*noteStoreUrl);
  }
  if (userId) {
    results.UserId = std::move(*userId);
  }
  return true;
}

bool RequestTokenCredentials(const SignInContext& context) {
  const std::optional<std::string> body = Exchange(context, BuildTokenCredentialsUrl(context));
  return body && ParseTokenCredentials(*body, *context.results);
}

bool RunSignIn(const SignInContext& context) {
  try {
    // Checked before any request is sent or window opened.
    if (!ConsumerCredentialsPresent(context)) {
      return false;
    }
    const std::optional<std::string> temporary =
        Exchange(context, BuildTemporaryCredentialsUrl(context));
    if (!temporary || !ParseTemporaryCredentials(*temporary, *context.results)) {
      return false;
    }
    const WideString page = BuildAuthorizationUrl(context);
    if (page.empty()) {
      return false;
    }
    int32_t result = platform::kDialogCancel;
    // Declared outside the block so that the address outlives the dialog, which is destroyed
    // together with its window before the second request goes out.
    WideString callback;
    {
      // An unset makeWindow gives the dialog no window, which ends as a cancelled sign-in.
      CEvernoteDlg dialog(context.makeWindow ? context.makeWindow() : nullptr);
      dialog.PageUrl = page;
      dialog.Texts = context.dialogTexts;
      result = dialog.DoModal();
      callback = dialog.CallbackUrl;
    }
    // OK alone is not enough, because a callback without a verifier also ends the dialog with OK
    // but leaves the address empty.
    if (result != platform::kDialogOk || callback.empty()) {
      return false;
    }
    WideString verifier = ExtractVerifier(callback);
    // Catches a callback whose "oauth_verifier=" has nothing after it, which the dialog still
    // counts as carrying one.
    if (verifier.empty()) {
      return false;
    }
    // Must be stored before the call below, which reads the verifier from the results and not from
    // an argument.
    context.results->Verifier = std::move(verifier);
    return RequestTokenCredentials(context);
  } catch (const std::exception&) {
    // No nonce, no memory, or a window that failed: not signed in.
    return false;
  }
}

}  // namespace quillbox::signin
