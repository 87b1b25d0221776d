// differential_client: prints every answer of the extension manager and of the 22 information
// classes on an installation, one call per line: the call, its HRESULT, its value. The same
// source builds for Linux and for Windows; scripts/windows/differential.sh runs both builds on
// the sample installation and requires the same text (line ends and the installation folder
// aside, which this program already prints as "<installation>/").
//
//   differential_client INSTALLATION_FOLDER
//
// The module, its sample components and the key files named by the password settings must be
// registered and laid out beforehand. The instance calls create and delete instances of their
// own (fixed GUIDs) and leave none behind. Exit status 0 once the manager answered (failures of
// single calls are answers, printed like any other), 1 when COM or the manager was not had, 2 on
// a usage error.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ExtensionInfo.h>

namespace {

// The installation folder as given, with "/" separators and without a trailing one.
std::u16string g_installation;

std::u16string WithSlashes(std::u16string text) {
  std::replace(text.begin(), text.end(), u'\\', u'/');
  return text;
}

char16_t FoldedAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// A separator of a path as both builds print it: the system's own separator as "/", the other
// one as "\\", so that a path the Windows build writes with a "/" (or the Linux build with a
// "\\") shows as a difference.
char16_t ComparableSeparator(char16_t c) {
  if (c == kPathSeparator[0]) return u'/';
  if (c == u'/' || c == u'\\') return u'\\';
  return c;
}

// What ends a path inside a longer text: the markup or line around it.
bool EndsPath(char16_t c) { return c == u'<' || c == u'"' || c == u'\r' || c == u'\n' || c == u'\t' || c == u'|'; }

// The installation folder in a text, separators either way and letters in either case (the
// Windows module reports the folder as the loader spells it), becomes "<installation>", and the
// separators of the path it starts are printed comparably (ComparableSeparator). A path answer
// is a path as a whole, whether or not it starts with the folder.
std::u16string Normalised(std::u16string_view text, bool path) {
  std::u16string out;
  const std::size_t length = g_installation.size();
  bool inPath = path;
  std::size_t i = 0;
  while (i < text.size()) {
    bool match = length > 0 && i + length <= text.size();
    for (std::size_t k = 0; match && k < length; ++k) {
      const char16_t c = text[i + k] == u'\\' ? u'/' : text[i + k];
      match = FoldedAscii(c) == FoldedAscii(g_installation[k]);
    }
    if (match) {
      out += u"<installation>";
      i += length;
      inPath = true;
      continue;
    }
    const char16_t c = text[i++];
    if (!path && EndsPath(c)) inPath = false;
    out += inPath ? ComparableSeparator(c) : c;
  }
  return out;
}

std::string Utf8(std::u16string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return "<not convertible>";
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

// Control characters and the backslash written as escapes, so that a CR or LF of a value stays
// apart from the line ends of the output (which the comparison normalises).
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string Call(const char* method, ULONG type) { return std::string(method) + "(" + std::to_string(type) + ")"; }

void Line(const std::string& call, HRESULT hr, const std::string& value = {}) {
  std::printf("%s = %s%s%s\n", call.c_str(), Hex(hr).c_str(), value.empty() ? "" : " ", value.c_str());
}

// A BSTR answer: null, or its whole length quoted. A text of several lines is shown one line per
// output line below the call, each line's own end escaped at its end, so that a difference shows
// on the line where it is.
void TextLine(const std::string& call, HRESULT hr, BSTR text, bool path = false) {
  if (text == nullptr) return Line(call, hr, "null");
  const std::string bytes = Utf8(Normalised(std::u16string_view(text, SysStringLen(text)), path));
  if (bytes.find('\n') == std::string::npos) return Line(call, hr, "\"" + Escaped(bytes) + "\"");
  Line(call, hr, "(" + std::to_string(SysStringLen(text)) + " characters)");
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end + 1;
    std::printf("  | %s\n", Escaped(std::string_view(bytes).substr(start, stop - start)).c_str());
    start = stop;
  }
}

std::string Flag(VARIANT_BOOL value) {
  return value == VARIANT_TRUE ? "VARIANT_TRUE" : value == VARIANT_FALSE ? "VARIANT_FALSE" : std::to_string(value);
}

std::string HexBytes(const BYTE* bytes, INT size) {
  std::string out;
  for (INT i = 0; bytes != nullptr && i < size; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(bytes[i]));
    out += hex;
  }
  return out;
}

// A parameter-stream block (the type list, an instance list): its size and every byte.
void BlockLine(const std::string& call, HRESULT hr, BYTE* block, INT size) {
  UniqueCoTaskMem<BYTE> owned(block);
  if (block == nullptr) return Line(call, hr, "null, size " + std::to_string(size));
  Line(call, hr, "size " + std::to_string(size) + " " + HexBytes(block, size));
}

// The type numbers of a type-list block: an 8-byte header, a count record (kind 6, 32-bit
// little-endian value), one such record per type.
std::vector<ULONG> TypesOf(const BYTE* block, INT size) {
  std::vector<ULONG> types;
  for (INT offset = 13; block != nullptr && offset + 5 <= size; offset += 5) {
    if (block[offset] != 6) break;
    types.push_back(static_cast<ULONG>(block[offset + 1]) | static_cast<ULONG>(block[offset + 2]) << 8 |
                    static_cast<ULONG>(block[offset + 3]) << 16 | static_cast<ULONG>(block[offset + 4]) << 24);
  }
  return types;
}

UniqueBstr Bstr(std::u16string_view text) {
  return UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// The per-type methods of the manager with one result of a kind.
using ManagerText = HRESULT (STDMETHODCALLTYPE IExtensionManager::*)(ULONG, BSTR*);
using ManagerFlag = HRESULT (STDMETHODCALLTYPE IExtensionManager::*)(ULONG, VARIANT_BOOL*);
using ManagerNumber = HRESULT (STDMETHODCALLTYPE IExtensionManager::*)(ULONG, ULONG*);

struct ManagerTextMethod {
  const char* name;
  ManagerText method;
};
constexpr ManagerTextMethod kManagerTextMethods[] = {
    {"GetExtensionName", &IExtensionManager::GetExtensionName},
    {"GetExtensionGuid", &IExtensionManager::GetExtensionGuid},
    {"GetAddUnitActiveXXmlCapsString", &IExtensionManager::GetAddUnitActiveXXmlCapsString},
    {"GetDiscoveryGuid", &IExtensionManager::GetDiscoveryGuid},
    {"GetFWUEGuid", &IExtensionManager::GetFWUEGuid},
};

// The fixed instance GUIDs of the instance calls; none is left once the program ends.
constexpr const WCHAR* kInstance = u"{D1FFE4E0-5A3C-4B1E-9C2D-00000000D1FF}";
constexpr const WCHAR* kSecondInstance = u"d1ffe4e0-5a3c-4b1e-9c2d-00000000d200";
constexpr const WCHAR* kUnknownInstance = u"{D1FFE4E0-5A3C-4B1E-9C2D-0000000DEAD0}";

void CreateLine(IExtensionManager& manager, ULONG type, const WCHAR* guid, ULONG port) {
  UniqueBstr instance;
  if (guid != nullptr) instance = Bstr(guid);
  BSTR inOut = instance.release();
  ULONG error = 0xFFFFFFFF;
  const HRESULT hr = manager.CreateExtension(type, &inOut, port, &error);
  instance.reset(inOut);
  std::string shown = instance.get() == nullptr ? "null" : "\"" + Escaped(Utf8(instance.get())) + "\"";
  const std::string given = guid == nullptr ? "null" : Utf8(guid);
  // A GUID the component chose is new on every run: only its form is shown, and it is deleted.
  if (guid == nullptr && SUCCEEDED(hr) && instance.get() != nullptr) {
    CLSID chosen{};
    shown = SUCCEEDED(CLSIDFromString(instance.get(), &chosen)) ? "<a new GUID>" : shown;
    manager.DeleteExtension(type, instance.get());
  }
  Line("CreateExtension(" + std::to_string(type) + ", " + given + ", " + std::to_string(port) + ")", hr,
       shown + " error " + std::to_string(error));
}

void DeleteLine(IExtensionManager& manager, ULONG type, const WCHAR* guid) {
  UniqueBstr instance = guid == nullptr ? UniqueBstr() : Bstr(guid);
  const HRESULT hr = manager.DeleteExtension(type, instance.get());
  Line("DeleteExtension(" + std::to_string(type) + ", " + (guid == nullptr ? "null" : Utf8(guid)) + ")", hr);
}

void ListLine(IExtensionManager& manager, ULONG type) {
  BYTE* block = nullptr;
  INT size = -1;
  const HRESULT hr = manager.GetExtensionInstanceGuidList(type, &block, &size);
  BlockLine(Call("GetExtensionInstanceGuidList", type), hr, block, size);
}

void DataLine(IExtensionManager& manager, ULONG type, const WCHAR* guid) {
  UniqueBstr instance = Bstr(guid);
  ULONG port = 0xFFFFFFFF;
  const HRESULT hr = manager.GetExtensionInstanceData(type, instance.get(), &port);
  Line("GetExtensionInstanceData(" + std::to_string(type) + ", " + Utf8(guid) + ")", hr, std::to_string(port));
}

// Every per-type method of the manager, the instance methods with an instance created, read and
// deleted again.
void PrintType(IExtensionManager& manager, ULONG type) {
  std::printf("\n== type %u\n", static_cast<unsigned>(type));
  VARIANT_BOOL installed = 7;  // neither answer: shows a call that leaves it alone
  HRESULT hr = manager.GetExtensionInstalled(type, &installed);
  Line(Call("GetExtensionInstalled", type), hr, Flag(installed));
  for (const auto& [name, method] : kManagerTextMethods) {
    BSTR text = nullptr;
    hr = (manager.*method)(type, &text);
    UniqueBstr owned(text);
    TextLine(Call(name, type), hr, text);
  }
  ULONG maximum = 0xFFFFFFFF;
  hr = manager.GetMaxInstance(type, &maximum);
  Line(Call("GetMaxInstance", type), hr, std::to_string(maximum));
  ListLine(manager, type);
  CreateLine(manager, type, kInstance, 5000);
  ListLine(manager, type);
  DataLine(manager, type, kInstance);
  DataLine(manager, type, kUnknownInstance);
  DeleteLine(manager, type, kInstance);
  DeleteLine(manager, type, kInstance);
  ListLine(manager, type);
}

// The instance calls beyond the plain ones, on one type that has helpers: refusals, two
// instances, a GUID the component chooses.
void PrintInstances(IExtensionManager& manager, ULONG type) {
  std::printf("\n== instances of type %u\n", static_cast<unsigned>(type));
  CreateLine(manager, type, u"not a GUID", 5000);
  CreateLine(manager, type, u"{00000000-0000-0000-0000-000000000000}", 5000);
  CreateLine(manager, type, kInstance, 0);
  CreateLine(manager, type, kInstance, 65536);
  CreateLine(manager, type, kInstance, 65535);
  CreateLine(manager, type, kInstance, 1);
  CreateLine(manager, type, kSecondInstance, 1);
  CreateLine(manager, type, nullptr, 4000);
  CreateLine(manager, type, u"", 4001);
  ListLine(manager, type);
  DataLine(manager, type, kInstance);
  DataLine(manager, type, kSecondInstance);
  DataLine(manager, type, u"not a GUID");
  DeleteLine(manager, type, u"not a GUID");
  DeleteLine(manager, type, kSecondInstance);
  DeleteLine(manager, type, kInstance);
  ListLine(manager, type);
}

// Wine runs the Windows build; its ntdll has this export, Windows' has not.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The mark of an answer that Wine cannot give, with the reason; scripts/windows/differential.sh
// compares such a line with nothing and reports it. Only a failure of the call is marked, so
// that a Wine that can give the answer has it compared.
constexpr const char* kSkippedUnderWine = " = skipped under Wine: ";
constexpr const char* kWineLacksRawSignature =
    "Wine's bcrypt refuses PKCS#1 v1.5 signing without a hash algorithm (BCryptSignHash, BCRYPT_PAD_PKCS1, "
    "pszAlgId null), which every type-1 block needs";

void PrintEncryption(IExtensionManager& manager) {
  std::printf("\n== password encryption\n");
  const bool underWine = RunningUnderWine();
  const std::u16string passwords[] = {
      u"secret",
      u"",
      u"p\u00E4ssw\u00F6rd \u20AC",
      std::u16string(57, u'x'),
      std::u16string(58, u'y'),
      std::u16string(200, u'z'),
  };
  for (const std::u16string& password : passwords) {
    UniqueBstr plain = Bstr(password);
    BSTR encrypted = nullptr;
    const HRESULT hr = manager.EncryptPassword(plain.get(), &encrypted);
    UniqueBstr owned(encrypted);
    const std::string shown = password.size() > 16 ? std::to_string(password.size()) + " characters" : Utf8(password);
    const std::string call = "EncryptPassword(" + shown + ")";
    if (hr == E_FAIL && !password.empty() && underWine) {
      std::printf("%s%s%s\n", call.c_str(), kSkippedUnderWine, kWineLacksRawSignature);
      continue;
    }
    TextLine(call, hr, encrypted);
  }
  BSTR encrypted = nullptr;
  const HRESULT hr = manager.EncryptPassword(nullptr, &encrypted);
  UniqueBstr owned(encrypted);
  TextLine("EncryptPassword(null)", hr, encrypted);
}

void PrintCatalogueWide(IExtensionManager& manager) {
  std::printf("\n== catalogue-wide answers\n");
  struct Whole {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IExtensionManager::*method)(BSTR*);
    bool path;
  };
  static constexpr Whole kWhole[] = {
      {"GetExtensionsPath", &IExtensionManager::GetExtensionsPath, true},
      {"GetCameraPath", &IExtensionManager::GetCameraPath, true},
      {"GetGenericPlusDriversPath", &IExtensionManager::GetGenericPlusDriversPath, true},
      {"GetExtensionsDependencyInfo", &IExtensionManager::GetExtensionsDependencyInfo, false},
      {"GetUnitManufacturerProductMapXmlString", &IExtensionManager::GetUnitManufacturerProductMapXmlString, false},
  };
  for (const Whole& whole : kWhole) {
    BSTR text = nullptr;
    const HRESULT hr = (manager.*whole.method)(&text);
    UniqueBstr owned(text);
    TextLine(whole.name, hr, text, whole.path);
  }
}

// The 22 information classes, created by their class identifiers as any client creates them.
struct InfoClass {
  const char* name;
  const CLSID& clsid;
};
const InfoClass kInfoClasses[] = {
    {"VSIPExtensionInfo", CLSID_VSIPExtensionInfo},
    {"VCSExtensionInfo", CLSID_VCSExtensionInfo},
    {"AxisExtensionInfo", CLSID_AxisExtensionInfo},
    {"UPnPExtensionInfo", CLSID_UPnPExtensionInfo},
    {"GenericExtensionInfo", CLSID_GenericExtensionInfo},
    {"GEExtensionInfo", CLSID_GEExtensionInfo},
    {"SonyExtensionInfo", CLSID_SonyExtensionInfo},
    {"GEDVMReExtensionInfo", CLSID_GEDVMReExtensionInfo},
    {"ZeroConfExtensionInfo", CLSID_ZeroConfExtensionInfo},
    {"ActiExtensionInfo", CLSID_ActiExtensionInfo},
    {"VivotekExtensionInfo", CLSID_VivotekExtensionInfo},
    {"ArecontExtensionInfo", CLSID_ArecontExtensionInfo},
    {"PanasonicExtensionInfo", CLSID_PanasonicExtensionInfo},
    {"GECamplusIPExtensionInfo", CLSID_GECamplusIPExtensionInfo},
    {"GEMegapixelExtensionInfo", CLSID_GEMegapixelExtensionInfo},
    {"VeltrixExtensionInfo", CLSID_VeltrixExtensionInfo},
    {"TollixExtensionInfo", CLSID_TollixExtensionInfo},
    {"GECamplus2IPExtensionInfo", CLSID_GECamplus2IPExtensionInfo},
    {"PelcoExtensionInfo", CLSID_PelcoExtensionInfo},
    {"OptelecomExtensionInfo", CLSID_OptelecomExtensionInfo},
    {"GenericPlusExtensionInfo", CLSID_GenericPlusExtensionInfo},
    {"IQeyeExtensionInfo", CLSID_IQeyeExtensionInfo},
};

using InfoText = HRESULT (STDMETHODCALLTYPE IExtensionInfo::*)(BSTR*);
struct InfoTextMethod {
  const char* name;
  InfoText method;
  bool path;
};
constexpr InfoTextMethod kInfoTextMethods[] = {
    {"GetExtensionName", &IExtensionInfo::GetExtensionName, false},
    {"GetManufacturerName", &IExtensionInfo::GetManufacturerName, false},
    {"GetExtensionGuid", &IExtensionInfo::GetExtensionGuid, false},
    {"GetExtensionHelpersGuid", &IExtensionInfo::GetExtensionHelpersGuid, false},
    {"GetUnitSpecificationsXmlPathString", &IExtensionInfo::GetUnitSpecificationsXmlPathString, true},
    {"GetAddUnitActiveXXmlCapsString", &IExtensionInfo::GetAddUnitActiveXXmlCapsString, false},
    {"GetDiscoveryGuid", &IExtensionInfo::GetDiscoveryGuid, false},
    {"GetFWUEGuid", &IExtensionInfo::GetFWUEGuid, false},
    {"GetExtensionDependencyInfo", &IExtensionInfo::GetExtensionDependencyInfo, false},
};

void PrintInfoClass(const InfoClass& info) {
  std::printf("\n== %s\n", info.name);
  ComPtr<IExtensionInfo> object;
  HRESULT hr = CoCreateInstance(info.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo, object.PutVoid());
  Line("CoCreateInstance", hr);
  if (FAILED(hr) || object == nullptr) return;
  VARIANT_BOOL installed = 7;
  hr = object->GetExtensionInstalled(&installed);
  Line("GetExtensionInstalled", hr, Flag(installed));
  for (const InfoTextMethod& method : kInfoTextMethods) {
    BSTR text = nullptr;
    hr = (object.Get()->*method.method)(&text);
    UniqueBstr owned(text);
    TextLine(method.name, hr, text, method.path);
  }
  ULONG maximum = 0xFFFFFFFF;
  hr = object->GetMaxInstance(&maximum);
  Line("GetMaxInstance", hr, std::to_string(maximum));
}

int Run(IExtensionManager& manager) {
  std::printf("== type list\n");
  BYTE* block = nullptr;
  INT size = -1;
  const HRESULT hr = manager.GetExtensionTypeList(&block, &size);
  std::vector<ULONG> types = TypesOf(block, size);
  BlockLine("GetExtensionTypeList", hr, block, size);
  std::string listed;
  for (ULONG type : types) listed += " " + std::to_string(type);
  std::printf("types:%s\n", listed.c_str());

  // The catalogue's types and a few it does not hold: none, unused numbers inside and outside
  // the catalogue's range, the largest number.
  for (ULONG unknown : {0u, 2u, 12u, 35u, 0xFFFFFFFFu}) types.push_back(unknown);
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  for (ULONG type : types) PrintType(manager, type);
  PrintInstances(manager, 4);
  PrintCatalogueWide(manager);
  PrintEncryption(manager);
  for (const InfoClass& info : kInfoClasses) PrintInfoClass(info);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: differential_client INSTALLATION_FOLDER\n");
    return 2;
  }
  // Command-line bytes are the file-name bytes of the system (UTF-8 on Linux; the installation
  // folders of the check are ASCII on both).
  g_installation = WithSlashes(FileNameFromNative(argv[1]));
  while (!g_installation.empty() && g_installation.back() == u'/') g_installation.pop_back();

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "differential_client: CoInitializeEx failed\n");
    return 1;
  }
  int status = 1;
  {
    ComPtr<IExtensionManager> manager;
    const HRESULT hr = CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                        manager.PutVoid());
    if (FAILED(hr) || manager == nullptr) {
      std::fprintf(stderr, "differential_client: CoCreateInstance(CLSID_ExtensionManager) = %s\n", Hex(hr).c_str());
    } else {
      status = Run(*manager);
      std::printf("\n== shutdown\n");
      Line("Shutdown", manager->Shutdown());
      BSTR text = nullptr;
      const HRESULT after = manager->GetExtensionName(4, &text);
      UniqueBstr owned(text);
      TextLine("GetExtensionName(4) after Shutdown", after, text);
    }
  }
  CoUninitialize();
  return status;
}
