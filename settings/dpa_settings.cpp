#include "settings/dpa_settings.h"

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "util/ascii.h"
#include "util/xml.h"

namespace DPAUtils {

namespace {

using quillbox::FromUtf8;
using quillbox::util::EqualsIgnoreAsciiCase;

constexpr char16_t kLineEnd[] = u"\r\n";

// Comments and processing instructions become nodes so that the readers can
// refuse them where only elements may stand; the declaration and the
// document type declaration become nodes so that the document level can be
// checked. Fragment mode keeps text outside the root element as nodes too
// (the parser would otherwise drop it silently). Whitespace-only text stays
// out of the tree, as does every entity other than the predefined ones.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_fragment;

// The one element of the document, or a null node when the document level
// is not that of an XML document: exactly one element, around it only
// comments and processing instructions, the declaration only first, and no
// text or document type declaration.
pugi::xml_node SoleDocumentElement(const pugi::xml_document& document) {
  pugi::xml_node element;
  bool first = true;
  for (const pugi::xml_node& node : document.children()) {
    switch (node.type()) {
      case pugi::node_element:
        if (element) {
          return {};
        }
        element = node;
        break;
      case pugi::node_comment:
      case pugi::node_pi:
        break;
      case pugi::node_declaration:
        if (!first) {
          return {};
        }
        break;
      default:
        return {};
    }
    first = false;
  }
  return element;
}

}  // namespace

DPAProperty::DPAProperty(WideString name, WideString value)
    : Name(std::move(name)), Value(std::move(value)) {}

WideString DPAProperty::ToXml() const {
  WideString xml;
  xml += u'<';
  xml += Name;
  for (const auto& [name, value] : Attributes) {
    xml += u' ';
    xml += name;
    xml += u"=\"";
    xml += EscapeXmlText(value);
    xml += u"\" ";
  }
  xml += u'>';
  xml += EscapeXmlText(Value);
  xml += u"</";
  xml += Name;
  xml += u'>';
  xml += kLineEnd;
  return xml;
}

bool DPAProperty::FromXml(const pugi::xml_node& element) {
  Attributes.clear();
  Name.clear();
  Value.clear();
  if (element.type() != pugi::node_element) {
    return false;
  }
  Name = FromUtf8(element.name());
  Value = FromUtf8(quillbox::util::DescendantText(element));
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    Attributes.insert_or_assign(FromUtf8(attribute.name()), FromUtf8(attribute.value()));
  }
  return true;
}

DPAPropertyContainer::DPAPropertyContainer(WideString name) : Name(std::move(name)) {}

WideString DPAPropertyContainer::ToXml() const {
  WideString xml;
  xml += u'<';
  xml += Name;
  xml += u'>';
  xml += kLineEnd;
  for (const auto& entry : Properties) {
    xml += entry.second.ToXml();
  }
  xml += u"</";
  xml += Name;
  xml += u'>';
  xml += kLineEnd;
  return xml;
}

bool DPAPropertyContainer::FromXml(const pugi::xml_node& element) {
  if (element.type() != pugi::node_element) {
    return false;
  }
  Properties.clear();
  Name = FromUtf8(element.name());
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() != pugi::node_element) {
      return false;
    }
    // Each property is read whole before it takes its place, so a failure
    // part-way (memory) leaves only complete properties behind. A later
    // element of the same name replaces the earlier one.
    DPAProperty property;
    if (!property.FromXml(child)) {
      return false;
    }
    WideString key = property.Name;
    Properties.insert_or_assign(std::move(key), std::move(property));
  }
  return true;
}

WideString DPAPropertyContainer::GetPropertyValue(WideView name) const {
  const auto found = Properties.find(WideString(name));
  return found == Properties.end() ? WideString() : found->second.Value;
}

void DPAPropertyContainer::SetProperty(WideView name, WideView value) {
  DPAProperty& slot = Properties[WideString(name)];
  slot = DPAProperty(WideString(name), WideString(value));
}

DPAPlugInSettings::DPAPlugInSettings() = default;

WideString DPAPlugInSettings::ToXml() const {
  WideString xml = u"<Settings>";
  xml += kLineEnd;
  xml += Destination.ToXml();
  xml += Common.ToXml();
  xml += u"</Settings>";
  return xml;
}

bool DPAPlugInSettings::FromXml(const pugi::xml_node& element) {
  if (element.type() != pugi::node_element || !EqualsIgnoreAsciiCase(element.name(), "Settings")) {
    return false;
  }
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() != pugi::node_element) {
      return false;
    }
    DPAPropertyContainer* section = nullptr;
    if (EqualsIgnoreAsciiCase(child.name(), "DestinationSettings")) {
      section = &Destination;
    } else if (EqualsIgnoreAsciiCase(child.name(), "CommonSettings")) {
      section = &Common;
    } else {
      continue;  // not a section of ours; it is not written back
    }
    if (!section->FromXml(child)) {
      return false;
    }
  }
  return true;
}

WideString EscapeXmlText(WideView text) {
  WideString escaped;
  escaped.reserve(text.size());
  for (const char16_t unit : text) {
    switch (unit) {
      case u'\'':
        escaped += u"&apos;";
        break;
      case u'&':
        escaped += u"&amp;";
        break;
      case u'<':
        escaped += u"&lt;";
        break;
      case u'>':
        escaped += u"&gt;";
        break;
      case u'"':
        escaped += u"&quot;";
        break;
      default:
        escaped += unit;
        break;
    }
  }
  return escaped;
}

bool ReadSettingsText(DPAPlugInSettings& settings, WideView text) noexcept {
  try {
    // The parser works in place on the UTF-8 copy, which therefore outlives
    // the document. What the parser would let through that XML refuses (an
    // unknown entity, a character XML excludes, '<' in an attribute value,
    // an attribute written twice, "]]>" in text) is refused before it.
    std::string buffer = quillbox::ToUtf8(text);
    if (!quillbox::util::IsWellFormedXml(buffer)) {
      return false;
    }
    // The parser sets the buffer's last byte aside and would drop it if it
    // were text after the root element; a terminator of our own (no NUL is
    // left in the text by now) keeps every byte of the text in view.
    buffer.push_back('\0');
    pugi::xml_document document;
    if (!document.load_buffer_inplace(buffer.data(), buffer.size(), kParseOptions,
                                      pugi::encoding_utf8)) {
      return false;
    }
    const pugi::xml_node root = SoleDocumentElement(document);
    if (!root) {
      return false;
    }
    return settings.FromXml(root);
  } catch (...) {
    // Out of memory part-way: what was read so far stays, as for any other
    // failure, and the host's call returns normally.
    return false;
  }
}

}  // namespace DPAUtils
