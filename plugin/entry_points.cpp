/*
 * Carries out the plug-in's operations on the module state the caller passes in. Settings text is
 * read into state.settings, which the summary, the folder listing and the job intake then consult.
 * The sign-in gets state.app for its results, and sending a document first fills the queue in that
 * same object, then starts the upload with its queue and token.
 */
#include "plugin/entry_points.h"

#include <iostream>
#include <memory>

#include "http/transfer.h"
#include "signin/console_browser_window.h"
#include "signin/sign_in_flow.h"

#include "plugin/file_list.h"
#include "plugin/job_intake.h"
#include "plugin/localized_text.h"
#include "plugin/metadata.h"
#include "upload/upload_run.h"

namespace quillbox::entry {

int32_t Initialize(ModuleState& state, int32_t languageCode) {
  state.languageId = LanguageIdForCode(languageCode);
  // SettingsSummary returns this property, so the summary is empty after this until something sets
  // a user name.
  state.settings.Destination.SetProperty(u"UserName", u"");
  return 0;
}

WideString DisplayName(const ModuleState& state) {
  return LoadLocalizedText(state.languageId, kTextDisplayName);
}

WideString Description(const ModuleState& state) {
  return LoadLocalizedText(state.languageId, kTextDescription);
}

int32_t IsCapable(uint32_t capability) {
  // The range is inclusive: 1 and 4 give 1, while 0 and 5 give 0.
  return capability >= 1 && capability <= 4 ? 1 : 0;
}

int32_t SupportedDocTypes() {
  return -1;
}

void SetSettings(ModuleState& state, WideView text) {
  // Empty text keeps the current settings instead of being parsed.
  if (text.empty()) {
    return;
  }
  DPAUtils::ReadSettingsText(state.settings, text);
}

WideString Settings(const ModuleState& state) {
  return state.settings.ToXml();
}

WideString SettingsSummary(const ModuleState& state) {
  return state.settings.Destination.GetPropertyValue(u"UserName");
}

int32_t ShowConfigUI(ModuleState& state) {
  return ShowConfigUI(state, std::cin, std::cerr);
}

int32_t ShowConfigUI(ModuleState& state, std::istream& in, std::ostream& out) {
  // Every request of the sign-in goes through one transfer made from the
  // configuration: TLS by scheme with verification, proxy, time-outs.
  const std::unique_ptr<http::Transfer> transfer =
      http::MakeSystemTransfer(http::TransferSettingsFor(state.config));
  signin::SignInContext context;
  context.config = &state.config;
  context.transfer = transfer.get();
  context.results = &state.app;
  context.dialogTexts.title = LoadFrameworkText(kTextDisplayName);
  context.dialogTexts.cancelLabel = LoadLocalizedText(state.languageId, kTextCancel);
  // Captures the transfer and both streams by reference, so neither this function nor the context
  // may be kept beyond this call.
  context.makeWindow = [&] { return signin::MakeSignInWindow(state.config, *transfer, in, out); };
  context.errors = &out;
  return signin::RunSignIn(context) ? 0 : 1;
}

int32_t SendDocument(ModuleState& state, WideView jobDescription, ProgressCallback progress) {
  // A job that was stopped or cannot be read queues nothing, so the run
  // then ends at once on the empty queue.
  RunJobIntake(state, jobDescription, progress);
  const platform::Config& config = state.config;
  const upload::UploadContext context{
      .queue = state.app.Queue,
      .authenticationToken = state.app.AuthenticationToken,
      .serviceUrl = config.serviceUrl,
      .files = *state.files,
      .messages = state.messageBoxes.get(),
      .failureCaption = LoadFrameworkText(kTextDisplayName),
      .failureText = LoadFrameworkText(kTextUploadFailed),
      .makeTransfer =
          [&config] { return http::MakeSystemTransfer(http::TransferSettingsFor(config)); },
  };
  // The exported wrapper also answers 1 when an exception escapes, so the host sees both failures
  // alike.
  return upload::RunUpload(context) ? 0 : 1;
}

WideString FileList(const ModuleState& state, WideView relativeFolder) {
  // The job intake makes its folders below this same setting; when it is empty, the listing has no
  // entries.
  return BuildFileList(*state.files, state.settings.Destination.GetPropertyValue(u"RemoteFolder"),
                       relativeFolder);
}

WideString MetaDataDefinition() {
  return BuildMetaDataDefinition();
}

}  // namespace quillbox::entry
