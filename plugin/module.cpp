#include "plugin/module.h"

#include <iostream>

#include "http/url.h"
#include "platform/build_defaults.h"

namespace quillbox {

std::unique_ptr<ModuleState> MakeModuleState() {
  // The module state is made while the library loads, possibly before the
  // standard streams of this library's other files are set up: make sure
  // std::cerr exists before a configuration problem is reported on it.
  const std::ios_base::Init streams;
  auto state = std::make_unique<ModuleState>();
  state->config = platform::LoadConfig(platform::ProcessConfigSources(), std::cerr);
  CheckServiceAddress(state->config, std::cerr);
  state->messageBoxes = platform::MakeMessageBoxes(state->config.ui);
  return state;
}

void CheckServiceAddress(platform::Config& config, std::ostream& errors) {
  if (http::IsServiceAddress(config.serviceUrl)) {
    return;
  }
  if (config.serviceUrlOrigin.empty()) {
    errors << "Quillbox: the build's default service address is not one (http or https, host, "
           << "optional port)\n";
    return;
  }
  errors << "Quillbox: " << config.serviceUrlOrigin << " is not a service address (http or https, "
         << "host, optional port); using " << platform::kDefaultServiceUrl << "\n";
  config.serviceUrl = platform::kDefaultServiceUrl;
  config.serviceUrlOrigin.clear();
}

ModuleState& Module() {
  static const std::unique_ptr<ModuleState> state = MakeModuleState();
  return *state;
}

uint16_t LanguageIdForCode(int32_t code) {
  // The host's language codes 1 to 8, each the language of one string table.
  struct CodeLanguage {
    int32_t code;
    uint16_t languageId;
  };
  static constexpr CodeLanguage kLanguages[] = {
      {1, 7},     // German
      {2, 12},    // French
      {3, 10},    // Spanish
      {4, 16},    // Italian
      {5, 1046},  // Portuguese (Brazil)
      {6, 4},     // Chinese (Simplified)
      {7, 3076},  // Chinese (Traditional, Hong Kong SAR)
      {8, 18},    // Korean
  };
  for (const auto& entry : kLanguages) {
    if (entry.code == code) {
      return entry.languageId;
    }
  }
  return 1033;  // English (United States), for 0 and every other code
}

}  // namespace quillbox
