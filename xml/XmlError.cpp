/*
 * Defines the virtual destructor of TXmlError out of line, defaulted.
 */
#include "xml/XmlError.h"

TXmlError::~TXmlError() = default;
