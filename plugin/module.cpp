#include "plugin/module.h"

#include <iostream>

namespace quillbox {

std::unique_ptr<ModuleState> MakeModuleState() {
  auto state = std::make_unique<ModuleState>();
  state->config = platform::LoadConfig(platform::ProcessConfigSources(), std::cerr);
  state->messageBoxes = platform::MakeMessageBoxes(state->config.ui);
  return state;
}

ModuleState& Module() {
  static const std::unique_ptr<ModuleState> state = MakeModuleState();
  return *state;
}

uint16_t LanguageIdForCode(int32_t code) {
  switch (code) {
    case 1: return 7;      // German
    case 2: return 12;     // French
    case 3: return 10;     // Spanish
    case 4: return 16;     // Italian
    case 5: return 1046;   // Portuguese (Brazil)
    case 6: return 4;      // Chinese (Simplified)
    case 7: return 3076;   // Chinese (Traditional, Hong Kong SAR)
    case 8: return 18;     // Korean
    default: return 1033;  // English (United States)
  }
}

}  // namespace quillbox
