#pragma once
// Helpers shared by the XML tests: a readable one-line form of a parser tree, UTF-8/UTF-16
// conversions for expectations, and test names for tables of rules.

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "xml/WideXml.h"

namespace xmltest {

// The structure of a tree in one line:
//   element  name[attr=value,...]{children}    (brackets only when there are attributes,
//                                                braces only when there are children)
//   text T"..."   comment C"..."   unknown U"..."   declaration D(version,encoding,standalone)
//   document: its children separated by blanks
// Code units outside 0x20-0x7E are written as \uXXXX.
std::string Dump(const WideXmlNode& node);

std::u16string FromUtf8(const std::string& text);
std::string ToUtf8(const std::u16string& text);

// Test names from the rule texts of a table (rows with a `const char* rule`): every character
// that is no letter or digit becomes '_'.
template <typename Row>
std::string RuleName(const testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* c = info.param.rule; *c != 0; ++c) {
    name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  }
  return name;
}

}  // namespace xmltest
