// windows-resources: writes the Windows build's IDL and resource script from the tables the
// module itself is built from, so that the type library, the string table and the version
// resource can never disagree with what the module answers on either target.
//
//   windows-resources <interfaces.idl> <out.idl> <out.rc> <type-library file>
//
// The IDL is the interfaces' file followed by the library block: its identity and help string
// from the module's type-library description, its co-classes in the description's order. The
// resource script holds TYPELIB 1 (the file widl compiles from that IDL), the string table and
// VERSIONINFO (from the module's version text). It is a build tool that runs on the build
// machine; it calls nothing of the platform, it only reads the tables.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <ExtensionInfo.h>

#include "module/StringTable.h"
#include "module/TypeLibrary.h"

extern "C" const char kExtensionInfoVersionInfo[];

namespace {

// The tables hold ASCII only; anything else would need an encoding the resource compiler and
// widl agree on, so it stops the build rather than being written wrongly.
std::string Ascii(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x20 || c > 0x7E) throw std::runtime_error("a table text holds a character outside printable ASCII");
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// A quoted resource-script string: a quote is written twice, a backslash (the compiler's escape
// character) as its escape.
std::string RcQuoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Ascii(text)) {
    if (c == '"') out += '"';
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string IdlQuoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Ascii(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(guid.Data1),
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// The interface a co-class implements: the manager's, or the information classes' one.
std::string InterfaceOf(const TypeLibCoClass& coClass) {
  return IsEqualCLSID(*coClass.clsid, CLSID_ExtensionManager) ? "IExtensionManager" : "IExtensionInfo";
}

std::string LibraryBlock() {
  const TypeLibDescription& library = ExtensionInfoTypeLibrary();
  std::ostringstream idl;
  idl << "\n[\n  uuid(" << GuidText(*library.libid) << "),\n  version(" << library.majorVersion << "."
      << library.minorVersion << "),\n  lcid(" << library.lcid << "),\n  helpstring("
      << IdlQuoted(library.helpString) << ")\n]\nlibrary EXTENSIONINFOLib\n{\n  importlib(\"stdole2.tlb\");\n";
  for (const TypeLibCoClass& coClass : ExtensionInfoCoClasses()) {
    idl << "\n  [\n    uuid(" << GuidText(*coClass.clsid) << "),\n    helpstring(" << IdlQuoted(coClass.helpString)
        << ")\n  ]\n  coclass " << Ascii(coClass.name) << "\n  {\n    [default] interface " << InterfaceOf(coClass)
        << ";\n  };\n";
  }
  idl << "};\n";
  return idl.str();
}

// The module's version text: "Name=value" lines.
std::map<std::string, std::string> VersionFields() {
  std::map<std::string, std::string> fields;
  std::istringstream lines(kExtensionInfoVersionInfo);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

// "5.7.529.12" as the resource's four numbers "5,7,529,12".
std::string VersionNumbers(std::string text) {
  int dots = 0;
  for (char& c : text) {
    if (c == '.') {
      c = ',';
      ++dots;
    } else if (c < '0' || c > '9') {
      throw std::runtime_error("the version is not four numbers");
    }
  }
  if (dots != 3) throw std::runtime_error("the version is not four numbers");
  return text;
}

std::string ResourceScript(const std::string& typeLibraryFile) {
  std::ostringstream rc;
  rc << "// Made by windows-resources from the module's tables; not edited by hand.\n\n";
  rc << "1 TYPELIB " << RcQuoted(std::u16string(typeLibraryFile.begin(), typeLibraryFile.end())) << "\n\n";
  rc << "LANGUAGE 9, 1\nSTRINGTABLE\nBEGIN\n";
  for (const StringTableEntry& entry : ModuleStringTableEntries())
    rc << "  " << entry.id << ", L" << RcQuoted(entry.text) << "\n";
  rc << "END\n\n";

  std::map<std::string, std::string> fields = VersionFields();
  const std::string numbers = VersionNumbers(fields.at("FileVersion"));
  const std::string productNumbers = VersionNumbers(fields.at("ProductVersion"));
  rc << "1 VERSIONINFO\n"
     << "FILEVERSION " << numbers << "\n"
     << "PRODUCTVERSION " << productNumbers << "\n"
     << "FILEFLAGSMASK 0x3F\nFILEFLAGS 0x0\n"
     << "FILEOS 0x40004\n"    // VOS_NT_WINDOWS32
     << "FILETYPE 0x2\n"      // VFT_DLL
     << "FILESUBTYPE 0x0\n"
     << "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904B0\"\n    BEGIN\n";
  for (const auto& [name, value] : fields)
    rc << "      VALUE \"" << name << "\", "
       << RcQuoted(std::u16string(value.begin(), value.end())) << "\n";
  rc << "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\nEND\n";
  return rc.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: windows-resources <interfaces.idl> <out.idl> <out.rc> <type-library file>\n";
    return 2;
  }
  try {
    std::ifstream interfaces(argv[1], std::ios::binary);
    std::ostringstream interfaceText;
    interfaceText << interfaces.rdbuf();
    if (!interfaces) throw std::runtime_error(std::string("cannot read ") + argv[1]);

    const std::string idl = "// EXTENSIONINFOLib. Made by windows-resources from the module's tables; not edited by hand.\n\n" +
                            interfaceText.str() + LibraryBlock();
    if (!WriteFile(argv[2], idl)) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    if (!WriteFile(argv[3], ResourceScript(argv[4]))) throw std::runtime_error(std::string("cannot write ") + argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "windows-resources: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
