#include "xml/XmlNodes.h"

void TXmlComment::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, WideXmlNodeType::Comment); }
bool TXmlComment::AcceptsType(int type) const { return type == static_cast<int>(WideXmlNodeType::Comment); }

void TXmlUnknown::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, WideXmlNodeType::Unknown); }
// The class of every node that is none of the others.
bool TXmlUnknown::AcceptsType(int type) const { return type == static_cast<int>(WideXmlNodeType::Unknown); }

void TXmlText::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, WideXmlNodeType::Text); }
bool TXmlText::AcceptsType(int type) const { return type == static_cast<int>(WideXmlNodeType::Text); }

void TXmlDeclaration::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, WideXmlNodeType::Declaration); }
bool TXmlDeclaration::AcceptsType(int type) const { return type == static_cast<int>(WideXmlNodeType::Declaration); }
