// HTML text for the stand-in's pages. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quillbox::standin {

// Escapes & < > " and ' so `text` can stand in element content and in a
// quoted attribute value.
std::string HtmlEscape(std::string_view text);

}  // namespace quillbox::standin
