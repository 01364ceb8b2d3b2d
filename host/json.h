// The JSON the host writes for scripts (`--json`): one compact document on
// one line. Strings are written in ASCII only: every character outside
// printable ASCII is a \u escape (a surrogate pair beyond U+FFFF), so the
// text is the same whatever the reader's locale, and no control character
// from a plug-in's text reaches a terminal. Bytes that are not UTF-8 are
// written as U+FFFD.
//
// Not thread-safe; one writer per document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::host {

// `utf8` as a quoted JSON string.
std::string JsonString(std::string_view utf8);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the open object.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view utf8);
  JsonWriter& Bool(bool value);
  JsonWriter& Number(int64_t value);
  JsonWriter& Null();

  // The document so far.
  const std::string& Text() const { return text_; }

 private:
  // Writes the comma that separates a value from the one before it.
  void BeforeValue();

  std::string text_;
  // For every open object or array: whether it holds a value yet.
  std::vector<bool> filled_;
  bool afterKey_ = false;
};

}  // namespace quillbox::host
