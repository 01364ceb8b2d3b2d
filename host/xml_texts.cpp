/*
 * Builds and edits small XML documents in memory with pugixml and gives them back as UTF-8 text.
 * Setting and reading a destination property share one path: the text is parsed into a document
 * the caller holds, then the last destination section and the last matching property in it are
 * picked. Node handles point into that document, so it must outlive them.
 */
#include "host/xml_texts.h"

#include <pugixml.hpp>

#include <sstream>

#include "host/errors.h"
#include "host/system.h"
#include "platform/text.h"
#include "util/ascii.h"
#include "util/xml.h"

namespace quillbox::host {

namespace {

using util::EqualsIgnoreAsciiCase;

std::string Serialize(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

bool IsXmlName(std::string_view utf8) {
  return utf8.find(':') == std::string_view::npos && util::IsXmlName(utf8);
}

std::string BuildJobDescription(const std::vector<std::filesystem::path>& files) {
  pugi::xml_document document;
  pugi::xml_node job = document.append_child("Job");
  for (const auto& file : files) {
    pugi::xml_node element = job.append_child("File");
    element.append_attribute("LocalPathName").set_value(Utf8Path(file).c_str());
    // For /a/b.jpg this is b.jpg; a path ending in a separator has an empty file name.
    element.append_attribute("DestinationFileName").set_value(Utf8Path(file.filename()).c_str());
  }
  return Serialize(document);
}

namespace {

// Parses a settings text; throws HostError when it is not one. An empty
// text gives a new, empty Settings element.
pugi::xml_node SettingsRoot(pugi::xml_document& document, std::string_view settings) {
  // Blank text is caught before parsing, because pugixml reports a text without a document element
  // as an error.
  if (settings.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return document.append_child("Settings");
  }
  const auto parsed = document.load_buffer(settings.data(), settings.size(), pugi::parse_default,
                                           pugi::encoding_utf8);
  if (!parsed) {
    throw HostError(std::string("the plug-in's settings text is not XML: ") + parsed.description());
  }
  pugi::xml_node root = document.document_element();
  if (!EqualsIgnoreAsciiCase(root.name(), "Settings")) {
    throw HostError("the plug-in's settings text has no Settings element");
  }
  return root;
}

// The plug-in reads a repeated section or property twice, the later one
// winning, so the last one is the one that counts.
pugi::xml_node LastDestinationSection(pugi::xml_node root) {
  pugi::xml_node section;
  // The loop does not stop at a match, so a later section replaces an earlier one. The type is
  // checked because a processing instruction has a name too.
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element &&
        EqualsIgnoreAsciiCase(child.name(), "DestinationSettings")) {
      section = child;
    }
  }
  return section;
}

// Unlike the section, the property is matched in its exact letter case; a null node means there is
// none.
pugi::xml_node LastProperty(pugi::xml_node section, const std::string& name) {
  pugi::xml_node property;
  for (pugi::xml_node child = section.child(name.c_str()); child;
       child = child.next_sibling(name.c_str())) {
    property = child;
  }
  return property;
}

}  // namespace

std::string SetDestinationProperty(std::string_view settings, std::string_view name,
                                   std::string_view value) {
  pugi::xml_document document;
  pugi::xml_node root = SettingsRoot(document, settings);
  pugi::xml_node section = LastDestinationSection(root);
  if (!section) {
    section = root.prepend_child("DestinationSettings");
  }
  const std::string key(name);
  pugi::xml_node property = LastProperty(section, key);
  if (!property) {
    property = section.append_child(key.c_str());
  }
  // All children go, not only the first text, or leftover pieces would be read back together with
  // the new value.
  while (property.first_child()) {
    property.remove_child(property.first_child());
  }
  if (!value.empty()) {
    property.append_child(pugi::node_pcdata).set_value(std::string(value).c_str());
  }
  return Serialize(document);
}

std::optional<std::string> DestinationProperty(std::string_view settings, std::string_view name) {
  try {
    pugi::xml_document document;
    const pugi::xml_node section = LastDestinationSection(SettingsRoot(document, settings));
    // A missing section is itself a null node, so the one test below covers both cases.
    const pugi::xml_node property = section ? LastProperty(section, std::string(name)) : section;
    if (!property) {
      return std::nullopt;
    }
    return util::DescendantText(property);
  } catch (const HostError&) {
    // A text that makes SettingsRoot throw reads here as a missing property.
    return std::nullopt;
  }
}

}  // namespace quillbox::host
