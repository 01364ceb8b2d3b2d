#include "host/xml_texts.h"

#include <pugixml.hpp>

#include <sstream>

#include "host/errors.h"
#include "platform/text.h"

namespace quillbox::host {

namespace {

bool IsNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::string Serialize(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

bool IsXmlName(std::string_view utf8) {
  const auto points = DecodeUtf8(utf8);
  if (!points || points->empty() || !IsNameStart(points->front())) {
    return false;
  }
  for (const char32_t c : *points) {
    if (!IsNameChar(c)) {
      return false;
    }
  }
  return true;
}

std::string BuildJobDescription(const std::vector<std::filesystem::path>& files) {
  pugi::xml_document document;
  pugi::xml_node job = document.append_child("Job");
  for (const auto& file : files) {
    pugi::xml_node element = job.append_child("File");
    element.append_attribute("LocalPathName").set_value(file.string().c_str());
    element.append_attribute("DestinationFileName").set_value(file.filename().string().c_str());
  }
  return Serialize(document);
}

namespace {

// Parses a settings text; throws HostError when it is not one. An empty
// text gives a new, empty Settings element.
pugi::xml_node SettingsRoot(pugi::xml_document& document, std::string_view settings) {
  if (settings.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return document.append_child("Settings");
  }
  const auto parsed = document.load_buffer(settings.data(), settings.size(), pugi::parse_default,
                                           pugi::encoding_utf8);
  if (!parsed) {
    throw HostError(std::string("the plug-in's settings text is not XML: ") + parsed.description());
  }
  pugi::xml_node root = document.document_element();
  if (!EqualsIgnoringAsciiCase(root.name(), "Settings")) {
    throw HostError("the plug-in's settings text has no Settings element");
  }
  return root;
}

// The plug-in reads a repeated section or property twice, the later one
// winning, so the last one is the one that counts.
pugi::xml_node LastDestinationSection(pugi::xml_node root) {
  pugi::xml_node section;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element &&
        EqualsIgnoringAsciiCase(child.name(), "DestinationSettings")) {
      section = child;
    }
  }
  return section;
}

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
    const pugi::xml_node property = section ? LastProperty(section, std::string(name)) : section;
    if (!property) {
      return std::nullopt;
    }
    std::string text;
    for (pugi::xml_node node = property.first_child(); node;) {
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        text += node.value();
      }
      // Depth first through the descendants, in document order.
      if (node.first_child()) {
        node = node.first_child();
        continue;
      }
      while (node && !node.next_sibling() && node.parent() != property) {
        node = node.parent();
      }
      node = node.next_sibling();
    }
    return text;
  } catch (const HostError&) {
    return std::nullopt;
  }
}

}  // namespace quillbox::host
