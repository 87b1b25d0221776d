/*
 * Both overloads throw for the OutOfMemory id alone; after any other parse error they return
 * normally.
 */
#include "config/ParserMemory.h"

#include <new>

void ThrowIfParserOutOfMemory(const WideXmlParseResult& result) {
  if (result.id == WideXmlErrorId::OutOfMemory) throw std::bad_alloc();
}

void ThrowIfParserOutOfMemory(const TXmlDocument& document) {
  if (document.HasError() && document.GetErrorId() == static_cast<int>(WideXmlErrorId::OutOfMemory))
    throw std::bad_alloc();
}
