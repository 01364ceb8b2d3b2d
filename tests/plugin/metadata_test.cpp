#include "plugin/metadata.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace quillbox {
namespace {

// The definition line by line, as the host expects it.
const char* const kExpectedLines[] = {
    "<MetadataDefs>",
    "\t<SingleLine>",
    "\t\t<Name>Name</Name>",
    "\t\t<DisplayName>DisplayName</DisplayName>",
    "\t\t<Description>Description</Description>",
    "\t\t<Required>1</Required>",
    "\t\t<DefaultValue>DefaultValue</DefaultValue>",
    "\t\t<MaxLength>250</MaxLength>",
    "\t</SingleLine>",
    "\t<MultiLine>",
    "\t\t<Name>Name</Name>",
    "\t\t<DisplayName>DisplayName</DisplayName>",
    "\t\t<Description>Description</Description>",
    "\t\t<Required>1</Required>",
    "\t\t<DefaultValue>DefaultValue</DefaultValue>",
    "\t\t<MaxLines>250</MaxLines>",
    "\t</MultiLine>",
    "\t<YesNo>",
    "\t\t<Name>Name</Name>",
    "\t\t<DisplayName>DisplayName</DisplayName>",
    "\t\t<Description>Description</Description>",
    "\t\t<DefaultValue>YES</DefaultValue>",
    "\t\t<DropDown>1</DropDown>",
    "\t\t<AnswerYes>YES</AnswerYes>",
    "\t\t<AnswerNo>NO</AnswerNo>",
    "\t\t<DisplayNameYes>Yes</DisplayNameYes>",
    "\t\t<DisplayNameNo>No</DisplayNameNo>",
    "\t</YesNo>",
    "\t<Number>",
    "\t\t<Name>Name</Name>",
    "\t\t<DisplayName>DisplayName</DisplayName>",
    "\t\t<Description>Description</Description>",
    "\t\t<Required>1</Required>",
    "\t\t<DefaultValue>5.76</DefaultValue>",
    "\t\t<DecimalPlaces>2</DecimalPlaces>",
    "\t\t<MinValue>0</MinValue>",
    "\t\t<MaxValue>12.33</MaxValue>",
    "\t\t<DecimalPointFormat>.</DecimalPointFormat>",
    "\t</Number>",
    "\t<Currency>",
    "\t\t<Name>Name</Name>",
    "\t\t<DisplayName>DisplayName</DisplayName>",
    "\t\t<Description>Description</Description>",
    "\t\t<Required>1</Required>",
    "\t\t<DefaultValue>5.76</DefaultValue>",
    "\t\t<DecimalPlaces>2</DecimalPlaces>",
    "\t\t<MinValue>0</MinValue>",
    "\t\t<MaxValue>12.33</MaxValue>",
    "\t\t<CurrencyFormat>USD</CurrencyFormat>",
    "\t</Currency>",
    "\t<DateTime>",
    "\t\t<Name>Name</Name>",
    "\t\t<DisplayName>DisplayName</DisplayName>",
    "\t\t<Description>Description</Description>",
    "\t\t<Required>1</Required>",
    "\t\t<DefaultValue>Specific</DefaultValue>",
    "\t\t<Date>1</Date>",
    "\t\t<Time>1</Time>",
    "\t\t<SpecificDate>YYYY-MM-DD</SpecificDate>",
    "\t\t<SpecificTime>HH:MM:SSZ</SpecificTime>",
    "\t</DateTime>",
    "\t<Choice>",
    "\t\t<Name>Name</Name>",
    "\t\t<DisplayName>DisplayName</DisplayName>",
    "\t\t<Description>Description</Description>",
    "\t\t<Required>1</Required>",
    "\t\t<DefaultValue>DefaultValue</DefaultValue>",
    "\t\t<DisplayMode>CHECKBOX</DisplayMode>",
    "\t\t<AllowFillIn>1</AllowFillIn>",
    "\t\t<AllowMultiple>1</AllowMultiple>",
    "\t\t<ChoiceList>",
    "\t\t\t<ChoiceItem Name=\"Choice_1\" DisplayName=\"Choice #1\"/>",
    "\t\t\t<ChoiceItem Name=\"Choice_2\" DisplayName=\"Choice #2\"/>",
    "\t\t\t<ChoiceItem Name=\"Choice_3\" DisplayName=\"Choice #3\"/>",
    "\t\t</ChoiceList>",
    "\t</Choice>",
    "</MetadataDefs >",
};

TEST(MetaDataDefinition, IsTheFixedTextWithCrlfAfterEveryLine) {
  const WideString text = BuildMetaDataDefinition();
  ASSERT_TRUE(text.ends_with(u"\r\n"));

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(u"\r\n", start);
    ASSERT_NE(end, WideString::npos) << "last line without CRLF";
    const WideString line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of(u"\r\n"), WideString::npos)
        << "stray line break in line " << lines.size() + 1;
    lines.push_back(ToUtf8(line));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), std::size(kExpectedLines));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], kExpectedLines[i]) << "line " << i + 1;
  }
  EXPECT_EQ(BuildMetaDataDefinition(), text);
}

// What a host's XML parser makes of it: plain ASCII, one root with the
// seven field definitions in their order, each naming its field.
TEST(MetaDataDefinition, AnXmlParserReadsTheSevenFieldDefinitions) {
  const WideString text = BuildMetaDataDefinition();
  std::string narrow;
  for (const char16_t unit : text) {
    ASSERT_LT(unit, 0x80) << "not ASCII at " << narrow.size();
    narrow += static_cast<char>(unit);
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_string(narrow.c_str());
  ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;

  const pugi::xml_node root = document.document_element();
  EXPECT_STREQ(root.name(), "MetadataDefs");
  std::vector<std::string> kinds;
  for (const pugi::xml_node definition : root.children()) {
    ASSERT_EQ(definition.type(), pugi::node_element);
    kinds.emplace_back(definition.name());
    EXPECT_STREQ(definition.child_value("Name"), "Name") << definition.name();
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"SingleLine", "MultiLine", "YesNo", "Number",
                                             "Currency", "DateTime", "Choice"}));
}

}  // namespace
}  // namespace quillbox
