#include "module/RegistryScripts.h"

#include <algorithm>
#include <string_view>

#include <ExtensionInfo.h>

#include "extension_info/ExtensionCatalogue.h"
#include "foundation/StringEx.h"

namespace {

// {ArchiverExtensionInfo} and {CommonAddUnit}: classes of the product that this module no
// longer serves; only their scripts remain.
constexpr GUID kArchiverExtensionInfoClsid = extinfo::GuidFromText("{F9C38F66-4ECC-4E9E-8651-18621EF32234}");
constexpr GUID kCommonAddUnitClsid = extinfo::GuidFromText("{8D6F43F6-4AE8-4659-98E3-D61661189094}");

// The registry text of a GUID: braced, lower case.
std::u16string LowerGuidText(const GUID& guid) {
  WCHAR text[64];
  StringFromGUID2(guid, text, 64);
  std::u16string lower(text);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  return lower;
}

// A name or data in a script's quotes, a single quote doubled.
std::u16string Quoted(std::u16string_view text) {
  std::u16string quoted(u"'");
  for (char16_t c : text) {
    quoted += c;
    if (c == u'\'') quoted += u'\'';
  }
  quoted += u'\'';
  return quoted;
}

// What one co-class registers below HKEY_CLASSES_ROOT: the versioned ProgID, the
// version-independent ProgID and the CLSID key with its server, threading model and type
// library. `programmable` adds the empty Programmable key of the information classes.
std::u16string ClassesRootPart(std::u16string_view coClass, const GUID& clsid, bool programmable) {
  const std::u16string clsidText = Quoted(LowerGuidText(clsid));
  const std::u16string progId = u"Veltrix." + std::u16string(coClass) + u".25";
  const std::u16string independentProgId = u"Veltrix." + std::u16string(coClass);
  const std::u16string description = Quoted(u"Veltrix " + std::u16string(coClass) + u" Class");

  std::u16string script;
  script += u"HKCR\r\n{\r\n";
  script += u"\t" + Quoted(progId) + u" = s " + description + u"\r\n\t{\r\n";
  script += u"\t\tCLSID = s " + clsidText + u"\r\n\t}\r\n";
  script += u"\t" + Quoted(independentProgId) + u" = s " + description + u"\r\n\t{\r\n";
  script += u"\t\tCLSID = s " + clsidText + u"\r\n";
  script += u"\t\tCurVer = s " + Quoted(progId) + u"\r\n\t}\r\n";
  script += u"\tNoRemove CLSID\r\n\t{\r\n";
  script += u"\t\tForceRemove " + clsidText + u" = s " + description + u"\r\n\t\t{\r\n";
  script += u"\t\t\tProgID = s " + Quoted(progId) + u"\r\n";
  script += u"\t\t\tVersionIndependentProgID = s " + Quoted(independentProgId) + u"\r\n";
  if (programmable) script += u"\t\t\tForceRemove Programmable\r\n";
  script += u"\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n";
  script += u"\t\t\t\tval ThreadingModel = s 'Both'\r\n\t\t\t}\r\n";
  script += u"\t\t\tTypeLib = s " + Quoted(LowerGuidText(LIBID_EXTENSIONINFOLib)) + u"\r\n";
  script += u"\t\t}\r\n\t}\r\n}\r\n";
  return script;
}

// The catalogue entry below HKEY_LOCAL_MACHINE: every level of the path is NoRemove, so that
// unregistering one class never removes what others registered there; the two values carry no
// mark and go with the class.
std::u16string CataloguePart(LONG type, std::u16string_view extensionName, const GUID& clsid) {
  std::u16string script;
  script += u"HKLM\r\n{\r\n";
  std::u16string indent = u"\t";
  const std::u16string_view path = kExtensionCatalogueKey;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    script += indent + u"NoRemove " + Quoted(path.substr(start, end - start)) + u"\r\n" + indent + u"{\r\n";
    indent += u"\t";
    start = end + 1;
  }
  script += indent + u"NoRemove Type" + std::u16string(TStringEx::FromInt(type).c_str()) + u"\r\n" + indent + u"{\r\n";
  script += indent + u"\tval ExtensionName = s " + Quoted(extensionName) + u"\r\n";
  script += indent + u"\tval ExtensionInfoCLSID = s " + Quoted(LowerGuidText(clsid)) + u"\r\n";
  script += indent + u"}\r\n";
  while (indent.size() > 1) {
    indent.pop_back();
    script += indent + u"}\r\n";
  }
  script += u"}\r\n";
  return script;
}

}  // namespace

std::u16string RegistryScriptResource(WORD id) {
  if (id == kExtensionManagerScriptId) return ClassesRootPart(u"ExtensionManager", CLSID_ExtensionManager, false);
  if (id == kArchiverScriptId)
    return ClassesRootPart(u"ArchiverExtensionInfo", kArchiverExtensionInfoClsid, true) +
           CataloguePart(12, u"Archiver Extensions", kArchiverExtensionInfoClsid);
  for (const extinfo::TExtensionCatalogueEntry& entry : extinfo::kExtensionCatalogue) {
    if (entry.scriptResourceId != id) continue;
    return ClassesRootPart(entry.coClassName, *entry.clsid, true) +
           CataloguePart(entry.type, entry.registryExtensionName, *entry.clsid);
  }
  return {};
}

std::u16string RegistryScriptResource(const WCHAR* name) {
  if (name == nullptr) return {};
  if (std::u16string_view(name) == kCommonAddUnitScriptName)
    return ClassesRootPart(u"CommonAddUnit", kCommonAddUnitClsid, true);
  return {};
}
