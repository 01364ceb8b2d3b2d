#include "http/transfer.h"

namespace quillbox::http {

uint64_t Body::Size() const {
  uint64_t total = 0;
  for (const auto& segment : segments) {
    if (const auto* bytes = std::get_if<std::string>(&segment)) {
      total += bytes->size();
    } else {
      total += std::get<FileRange>(segment).length;
    }
  }
  return total;
}

TransferSettings TransferSettingsFor(const platform::Config& config) {
  TransferSettings settings;
  settings.caFile = config.caFile;
  settings.connectTimeoutSeconds = config.connectTimeoutSeconds;
  settings.stallTimeoutSeconds = config.stallTimeoutSeconds;
  return settings;
}

}  // namespace quillbox::http
