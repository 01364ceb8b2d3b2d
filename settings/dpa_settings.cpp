#include "settings/dpa_settings.h"

#include <pugixml.hpp>

namespace DPAUtils {

DPAProperty::DPAProperty(WideString name, WideString value)
    : Name(std::move(name)), Value(std::move(value)) {}
WideString DPAProperty::ToXml() const { return {}; }
bool DPAProperty::FromXml(const pugi::xml_node&) { return false; }

DPAPropertyContainer::DPAPropertyContainer(WideString name) : Name(std::move(name)) {}
WideString DPAPropertyContainer::ToXml() const { return {}; }
bool DPAPropertyContainer::FromXml(const pugi::xml_node&) { return false; }
WideString DPAPropertyContainer::GetPropertyValue(WideView) const { return {}; }
void DPAPropertyContainer::SetProperty(WideView, WideView) {}

DPAPlugInSettings::DPAPlugInSettings() = default;
WideString DPAPlugInSettings::ToXml() const { return {}; }
bool DPAPlugInSettings::FromXml(const pugi::xml_node&) { return false; }

WideString EscapeXmlText(WideView text) { return WideString(text); }
bool ReadSettingsText(DPAPlugInSettings&, WideView) { return false; }

}  // namespace DPAUtils
