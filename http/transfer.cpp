/*
 * Holds the parts of an exchange that do not depend on the platform's HTTP stack: measuring a
 * body, collecting and looking up header fields, and copying settings from the configuration.
 */
#include "http/transfer.h"

#include "util/ascii.h"

namespace quillbox::http {

uint64_t Body::Size() const {
  uint64_t total = 0;
  for (const auto& segment : segments) {
    if (const auto* bytes = std::get_if<std::string>(&segment)) {
      total += bytes->size();
    } else {
      // A file counts with its declared length; the file itself is not opened or measured here.
      total += std::get<FileRange>(segment).length;
    }
  }
  return total;
}

void AppendHeaderLine(std::vector<Header>& headers, std::string_view line) {
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    const std::string_view more = util::TrimAsciiSpace(line);
    // A folded line with no field before it, or with only spaces, is dropped.
    if (!headers.empty() && !more.empty()) {
      headers.back().value += ' ';
      headers.back().value += more;
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.push_back(Header{std::string(util::TrimAsciiSpace(line.substr(0, colon))),
                             std::string(util::TrimAsciiSpace(line.substr(colon + 1)))});
  }
}

const Header* FindHeader(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (util::EqualsIgnoreAsciiCase(header.name, name)) {
      // Points into the caller's vector, so adding fields may invalidate it.
      return &header;
    }
  }
  return nullptr;
}

TransferSettings TransferSettingsFor(const platform::Config& config) {
  TransferSettings settings;
  settings.caFile = config.caFile;
  settings.connectTimeoutSeconds = config.connectTimeoutSeconds;
  settings.stallTimeoutSeconds = config.stallTimeoutSeconds;
  return settings;
}

}  // namespace quillbox::http
