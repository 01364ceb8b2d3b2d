/*
 * Builds a JSON document by appending to one string, with no tree in between. Each value and each
 * key first passes through BeforeValue, which decides on a comma from the filled_ stack and
 * afterKey_. The caller must balance Begin and End calls and give a Key before each member's
 * value, as the writer does not check this.
 */
#include "host/json.h"

#include <optional>

#include "util/utf.h"

namespace quillbox::host {

namespace {

void AppendUnit(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.push_back(kHex[(unit >> shift) & 0xF]);
  }
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  std::size_t i = 0;
  while (i < utf8.size()) {
    // The loop has no step of its own and relies on this call to move i forward.
    const std::optional<char32_t> decoded = util::NextUtf8CodePoint(utf8, i);
    const char32_t c = decoded.value_or(util::kReplacementCharacter);
    switch (c) {
      case '"':
        out += "\\\"";
        // Continues the while loop, not the switch, so the character is not written a second time
        // below.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      std::u16string units;
      util::AppendUtf16(units, c);
      for (const char16_t unit : units) {
        AppendUnit(out, unit);
      }
    }
  }
  out.push_back('"');
  return out;
}

void JsonWriter::BeforeValue() {
  // The comma, if one was due, went before the key, so the value after the colon takes none.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // The stack is empty for the outermost value, which has no neighbour to be separated from.
  if (!filled_.empty()) {
    if (filled_.back()) {
      text_.push_back(',');
    }
    filled_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  text_.push_back('{');
  // Pushed after BeforeValue, so that the call marks the enclosing container as filled and not
  // this new one.
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  text_.push_back('}');
  filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  text_.push_back('[');
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  text_.push_back(']');
  filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  text_ += JsonString(name);
  text_.push_back(':');
  // Set last, since BeforeValue above would clear it.
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  text_ += JsonString(utf8);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

}  // namespace quillbox::host
