// The XML texts the host writes itself: the job description it builds from
// a list of files, and the settings text with one property changed. Both
// are built with pugixml, so names and values are always escaped.
//
// Pure functions; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::host {

// Whether the text is an XML name a property element can carry: the XML
// 1.0 name characters, without ':' (a prefix nobody declares would make the
// settings text unreadable).
bool IsXmlName(std::string_view utf8);

// A job description naming the files in order: a "Job" root holding one
// "File" element per file, with the path as LocalPathName and the base name
// as DestinationFileName. UTF-8, no declaration.
std::string BuildJobDescription(const std::vector<std::filesystem::path>& files);

// The settings text (UTF-8) with the property element `name` of the
// destination section set to `value`. The section is found by its name
// "DestinationSettings" in any letter case, and created when missing; an
// existing property keeps its attributes and gets the new text. An empty
// settings text starts a new one. Throws HostError when the text is not a
// settings text.
std::string SetDestinationProperty(std::string_view settings, std::string_view name,
                                   std::string_view value);

// The text of the property element `name` of the destination section (the
// text of all its descendants), found as SetDestinationProperty finds it;
// nothing when the text, the section or the property is missing.
std::optional<std::string> DestinationProperty(std::string_view settings, std::string_view name);

}  // namespace quillbox::host
