#pragma once
// The parser reports running out of memory as a parse error ("Memory allocation failed.").
// The configuration documents treat that as what it is, an allocation failure, rather than as
// a text without content: these helpers turn it back into std::bad_alloc, so that a transient
// shortage never silently drops a product, a model or a loaded value.

#include "xml/WideXml.h"
#include "xml/XmlDocument.h"

// Throws std::bad_alloc when the parse ran out of memory.
void ThrowIfParserOutOfMemory(const WideXmlParseResult& result);
void ThrowIfParserOutOfMemory(const TXmlDocument& document);
