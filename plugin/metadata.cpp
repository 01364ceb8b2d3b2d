/*
 * Turns constant tables into one XML text. Each row of kDefinitions becomes an element, its
 * settings become child elements in the order written, and a flagged row also receives the choices
 * from kChoices. BuildMetaDataDefinition makes a single pass over the rows, puts the tags together
 * with StartTag and EndTag, and hands each finished line to AppendLine, which adds the indentation
 * and the line end. Nothing escapes the table texts on the way, so a new entry must not contain
 * characters that XML reserves for markup.
 */
#include "plugin/metadata.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillbox {

namespace {

// Both views point at string literals, which last as long as the library is loaded, so a Setting
// owns nothing and is cheap to copy. In a field definition the pair is an element's name and its
// content; in kChoices it supplies two attribute values instead.
struct Setting {
  std::string_view element;
  std::string_view text;
};

// One row of the table: the element for a field type, its settings, and whether the choices follow
// them.
struct FieldDefinition {
  std::string_view element;
  // An initializer_list only refers to its elements. Here the backing array lives as long as the
  // row, because the rows are brace-initialized in place as aggregates; a row assigned from a list
  // built inside a function would be left pointing at a dead array.
  std::initializer_list<Setting> settings;
  // A row that leaves out the third initializer gets false, so just the "Choice" row has to spell
  // it out.
  bool hasChoiceList = false;
};

// Settings shared between rows. Name, DisplayName and Description open every row, and their sample
// content is simply the element's own name.
constexpr Setting kName{"Name", "Name"};
constexpr Setting kDisplayName{"DisplayName", "DisplayName"};
constexpr Setting kDescription{"Description", "Description"};
// Listed separately by each row that wants it: "YesNo" leaves it out, the other six rows carry it.
constexpr Setting kRequired{"Required", "1"};

// The order of rows and of settings within a row is the order of the output, so moving an entry
// changes the text the host receives. As an example, MaxLength with "250" comes out as one line,
// indented by two tabs, with 250 between its start and end tags.
const FieldDefinition kDefinitions[] = {
    {"SingleLine",
     {kName,
      kDisplayName,
      kDescription,
      kRequired,
      {"DefaultValue", "DefaultValue"},
      {"MaxLength", "250"}}},
    {"MultiLine",
     {kName,
      kDisplayName,
      kDescription,
      kRequired,
      {"DefaultValue", "DefaultValue"},
      {"MaxLines", "250"}}},
    {"YesNo",
     {kName,
      kDisplayName,
      kDescription,
      {"DefaultValue", "YES"},
      {"DropDown", "1"},
      {"AnswerYes", "YES"},
      {"AnswerNo", "NO"},
      {"DisplayNameYes", "Yes"},
      {"DisplayNameNo", "No"}}},
    {"Number",
     {kName,
      kDisplayName,
      kDescription,
      kRequired,
      {"DefaultValue", "5.76"},
      {"DecimalPlaces", "2"},
      {"MinValue", "0"},
      {"MaxValue", "12.33"},
      {"DecimalPointFormat", "."}}},
    {"Currency",
     {kName,
      kDisplayName,
      kDescription,
      kRequired,
      {"DefaultValue", "5.76"},
      {"DecimalPlaces", "2"},
      {"MinValue", "0"},
      {"MaxValue", "12.33"},
      {"CurrencyFormat", "USD"}}},
    {"DateTime",
     {kName,
      kDisplayName,
      kDescription,
      kRequired,
      {"DefaultValue", "Specific"},
      {"Date", "1"},
      {"Time", "1"},
      {"SpecificDate", "YYYY-MM-DD"},
      {"SpecificTime", "HH:MM:SSZ"}}},
    {"Choice",
     {kName,
      kDisplayName,
      kDescription,
      kRequired,
      {"DefaultValue", "DefaultValue"},
      {"DisplayMode", "CHECKBOX"},
      {"AllowFillIn", "1"},
      {"AllowMultiple", "1"}},
     true},
};

// The choices of the "Choice" definition: item name and display name.
constexpr Setting kChoices[] = {
    {"Choice_1", "Choice #1"}, {"Choice_2", "Choice #2"}, {"Choice_3", "Choice #3"}};

// The depth must not be negative: the cast would turn -1 into a huge count and the append would
// throw. A depth of 2 puts two tabs before the line.
void AppendLine(std::string& text, int depth, std::string_view line) {
  text.append(static_cast<std::size_t>(depth), '\t');
  text += line;
  text += "\r\n";
}

// The explicit std::string gives the concatenation an owning operand, since a literal and a
// string_view are not joined by + directly.
std::string StartTag(std::string_view element) {
  return "<" + std::string(element) + ">";
}
std::string EndTag(std::string_view element) {
  return "</" + std::string(element) + ">";
}

}  // namespace

// Depth mirrors the nesting: 0 for the root, 1 for a field type, 2 for its settings and the list
// element, 3 for the choices. Every start line needs its end line at the same depth, or the text
// stops being well formed.
WideString BuildMetaDataDefinition() {
  std::string text;
  AppendLine(text, 0, "<MetadataDefs>");
  for (const FieldDefinition& definition : kDefinitions) {
    AppendLine(text, 1, StartTag(definition.element));
    for (const Setting& setting : definition.settings) {
      AppendLine(text, 2,
                 StartTag(setting.element) + std::string(setting.text) + EndTag(setting.element));
    }
    // The list goes after the settings but before the field's end tag, so it is nested in the
    // field element as a sibling of the settings.
    if (definition.hasChoiceList) {
      AppendLine(text, 2, "<ChoiceList>");
      for (const Setting& choice : kChoices) {
        // A choice is an empty element with its data in attributes; the first one has Name
        // Choice_1 and DisplayName Choice #1. A double quote in either text would end the
        // attribute early.
        AppendLine(text, 3,
                   "<ChoiceItem Name=\"" + std::string(choice.element) + "\" DisplayName=\"" +
                       std::string(choice.text) + "\"/>");
      }
      AppendLine(text, 2, "</ChoiceList>");
    }
    AppendLine(text, 1, EndTag(definition.element));
  }
  // XML permits white space before the closing bracket of an end tag, so this still matches the
  // root's start tag. The line is written out because EndTag would not produce that space.
  AppendLine(text, 0, "</MetadataDefs >");
  // The text is assembled in narrow characters and converted once, when it is complete.
  return Ascii(text);
}

}  // namespace quillbox
