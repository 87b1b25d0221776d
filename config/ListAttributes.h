#pragma once
// How the product and model lists read the attributes of their rows: an absent attribute is an
// empty text; a flag counts only as "true" or "false" in any case, anything else (also an
// absent attribute) is 0.

#include <optional>
#include <string_view>

#include "xml/WideXml.h"
#include "xml/XmlStrings.h"

inline std::u16string_view ListAttributeText(const WideXmlElement& element, std::u16string_view name) {
  return element.Attribute(name).value_or(std::u16string_view{});
}

inline int ListAttributeFlag(const WideXmlElement& element, std::u16string_view name) {
  const std::optional<std::u16string_view> value = element.Attribute(name);
  return value && xmlstrings::BoolValue(*value) == 1 ? 1 : 0;
}
