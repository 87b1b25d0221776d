#pragma once
// Random documents for the differential and well-formedness tests, from a seeded generator so
// that every run checks the same documents.

#include <random>
#include <string>

namespace xmltest {

struct RandomXmlOptions {
  int maxDepth = 5;
  int maxChildren = 4;
  int maxAttributes = 3;
  // Characters that text and attribute values may hold beyond printable ASCII: code units
  // 0x80-0xFF (written by the printer as references) and above 0xFF (written as they are).
  bool wideCharacters = false;
};

// The text of a random document: one root element, nested elements, texts with whitespace to
// condense and named entities, attributes in either quote style, comments; ASCII names, no
// "&#", no CDATA, nothing before or after the root.
std::u16string RandomDocumentText(std::mt19937& random, const RandomXmlOptions& options);

}  // namespace xmltest
