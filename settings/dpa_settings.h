// The plug-in's settings: named text properties in two named sections, and
// their XML form, which the host stores and hands back.
//
// The root holds the sections "DestinationSettings" and "CommonSettings".
// Reading a settings text replaces the sections it names; a text that
// cannot be read changes what was read before the failure and nothing after
// it. Nothing here throws to the caller of ReadSettingsText; the writers and
// SetProperty may throw std::bad_alloc like any string operation.
//
// Not thread-safe: one settings root is used from the host's calling thread.
#pragma once

#include <map>

#include "platform/text.h"

namespace pugi {
class xml_node;
}

namespace DPAUtils {

using quillbox::WideString;
using quillbox::WideView;

// An object that writes itself as XML text and replaces its whole contents
// from an XML element.
class IXmlSerializable {
 public:
  virtual ~IXmlSerializable() = default;
  // The object's XML text.
  virtual WideString ToXml() const = 0;
  // Replaces the contents from `element`; false when the reading failed
  // (what was read before the failure stays).
  virtual bool FromXml(const pugi::xml_node& element) = 0;
};

// One named text value with attributes.
class DPAProperty : public IXmlSerializable {
 public:
  DPAProperty() = default;
  DPAProperty(WideString name, WideString value);

  WideString ToXml() const override;
  bool FromXml(const pugi::xml_node& element) override;

  std::map<WideString, WideString> Attributes;  // ordered by UTF-16 code unit
  WideString Name;
  WideString Value;
};

// One named section of properties.
class DPAPropertyContainer : public IXmlSerializable {
 public:
  explicit DPAPropertyContainer(WideString name);

  WideString ToXml() const override;
  bool FromXml(const pugi::xml_node& element) override;

  // A copy of the value of the property named exactly `name`, or empty.
  WideString GetPropertyValue(WideView name) const;
  // Afterwards the property `name` exists with `value` and no attributes.
  void SetProperty(WideView name, WideView value);

  WideString Name;
  std::map<WideString, DPAProperty> Properties;  // key == property's Name
};

// The settings root.
class DPAPlugInSettings : public IXmlSerializable {
 public:
  DPAPlugInSettings();

  WideString ToXml() const override;
  bool FromXml(const pugi::xml_node& element) override;

  DPAPropertyContainer Destination{u"DestinationSettings"};
  DPAPropertyContainer Common{u"CommonSettings"};
};

// Replaces each XML special character of a value by its entity reference.
WideString EscapeXmlText(WideView text);

// Reads the host's settings text into `settings`; false when the reading
// failed somewhere (the state then follows the failure rules above).
//
// A text that is not well-formed XML changes nothing. That includes a text
// with a document type declaration: no DTD or entity is ever resolved, and
// one whose declarations cannot be honoured is refused as a whole rather
// than read with different values. Comments and processing instructions
// are nodes: outside the root element they are allowed, inside the root or
// a section they end the reading there.
bool ReadSettingsText(DPAPlugInSettings& settings, WideView text) noexcept;

}  // namespace DPAUtils
