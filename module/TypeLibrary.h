#pragma once
// The type library EXTENSIONINFOLib as this module describes it: version 5.8, locale 1033, its
// two interfaces and its 23 co-classes.

#include <span>

#include "platform/TypeLib.h"

// One co-class of the library: the classes a client can create by name.
struct TypeLibCoClass {
  const CLSID* clsid;
  LPCOLESTR name;
  LPCOLESTR helpString;
};

const TypeLibDescription& ExtensionInfoTypeLibrary();
std::span<const TypeLibCoClass> ExtensionInfoCoClasses();
