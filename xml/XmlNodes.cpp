/*
 * Ties each leaf class to one parser type number: AcceptsType makes Bind refuse other nodes, and
 * Print passes the same number to PrintIfType, so the two numbers of a class must stay equal.
 */
#include "xml/XmlNodes.h"

void TXmlComment::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, 2); }
bool TXmlComment::AcceptsType(int type) const { return type == 2; }

void TXmlUnknown::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, 3); }
// The class of every node that is none of the others.
bool TXmlUnknown::AcceptsType(int type) const { return type == 3; }

void TXmlText::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, 4); }
bool TXmlText::AcceptsType(int type) const { return type == 4; }

void TXmlDeclaration::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, 5); }
bool TXmlDeclaration::AcceptsType(int type) const { return type == 5; }
