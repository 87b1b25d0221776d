#pragma once
// The module's registry scripts, the counterpart of its REGISTRY resources: one script per
// class of the object map, plus two that no class of the map uses (ArchiverExtensionInfo, 205,
// and CommonAddUnit, "IDR_COMMONADDUNIT"), so registration never runs them.
//
// Every extension-information script is one text with the class's own co-class name, CLSID
// (lower case), type number and registry ExtensionName from the extension catalogue; the
// manager's script is the same HKEY_CLASSES_ROOT part without `Programmable` and without a
// catalogue entry. The registrar replaces %MODULE% with the module's path when it runs one.

#include <string>

#include "platform/Types.h"

// Resource identifiers that are not numbers.
inline constexpr WORD kExtensionManagerScriptId = 270;
inline constexpr WORD kArchiverScriptId = 205;
inline constexpr const WCHAR* kCommonAddUnitScriptName = u"IDR_COMMONADDUNIT";

// The script of resource `id`; empty when the module has no such resource.
std::u16string RegistryScriptResource(WORD id);
// The script of a resource named by text; empty when the module has none.
std::u16string RegistryScriptResource(const WCHAR* name);
