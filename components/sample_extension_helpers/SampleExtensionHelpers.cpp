// SampleExtensionHelpers.so: instance management of the built-in extension types, kept in the
// registry. See SampleExtensionHelpers.h for the stored form, the results and the list block.

#include "SampleExtensionHelpers.h"

#include <array>
#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bstr.h"
#include "platform/ComObject.h"
#include "platform/SystemTime.h"

namespace {

// --- the classes served ---------------------------------------------------------------------------
//
// Every class identifier of kSampleHelpersClasses, all served by the same class.

constexpr std::size_t kHelpersClassCount = std::size(kSampleHelpersClasses);

constexpr ULONG kFirstType = 1;
constexpr ULONG kLastType = 511;
constexpr ULONG kFirstPort = 1;
constexpr ULONG kLastPort = 65535;

// Creations of this process run one at a time, so that two threads never both pass the limit
// check; other processes are kept below the limit by the check after the key exists (below).
std::mutex creationLock;

std::u16string GuidText(const GUID& guid) {
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// The type's key, "SOFTWARE\...\SampleExtensionHelpers\Type<N>".
std::u16string TypeKeyPath(ULONG type) {
  std::u16string path(kSampleHelpersKey);
  path += u"\\Type";
  for (char digit : std::to_string(type)) path += static_cast<char16_t>(digit);
  return path;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", braced or not, every X a hexadecimal digit. Checked
// here in full because the scanning parser below stops a field at the first character that is
// no digit, and takes signs and blanks inside a field.
bool IsWellFormedGuidText(const WCHAR* text, std::size_t length) {
  std::size_t first = 0;
  if (length == 38) {
    if (text[0] != u'{' || text[37] != u'}') return false;
    first = 1;
  } else if (length != 36) {
    return false;
  }
  for (std::size_t i = 0; i < 36; ++i) {
    const WCHAR c = text[first + i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != u'-') return false;
      continue;
    }
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    if (!hex) return false;
  }
  return true;
}

// The GUID of a text IsWellFormedGuidText accepted: its 32 hexadecimal digits in order are
// Data1 (8), Data2 (4), Data3 (4) and the 8 bytes of Data4.
GUID GuidOfWellFormedText(const WCHAR* text) {
  std::array<BYTE, 16> digits{};
  std::size_t count = 0;
  for (const WCHAR* c = text; count < 32; ++c) {
    if (*c == u'{' || *c == u'-') continue;
    const BYTE value = static_cast<BYTE>(*c <= u'9' ? *c - u'0' : (*c | 0x20) - u'a' + 10);
    digits[count / 2] = static_cast<BYTE>(digits[count / 2] << 4 | value);
    ++count;
  }
  GUID guid{};
  guid.Data1 = static_cast<DWORD>(digits[0]) << 24 | static_cast<DWORD>(digits[1]) << 16 |
               static_cast<DWORD>(digits[2]) << 8 | digits[3];
  guid.Data2 = static_cast<WORD>(digits[4] << 8 | digits[5]);
  guid.Data3 = static_cast<WORD>(digits[6] << 8 | digits[7]);
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = digits[8 + i];
  return guid;
}

// An instance GUID from caller text (braced or bare, any case); GUID_NULL refused.
bool ParseInstanceGuid(BSTR text, GUID& guid) {
  if (text == nullptr) return false;
  const std::size_t length = SysStringLen(text);
  // The text is read up to its terminator: embedded zeros would hide a longer string.
  if (std::char_traits<char16_t>::length(text) != length) return false;
  if (!IsWellFormedGuidText(text, length)) return false;
  const GUID parsed = GuidOfWellFormedText(text);
  if (IsEqualGUID(parsed, GUID_NULL)) return false;
  guid = parsed;
  return true;
}

// The discovery port of an instance key; false when it is missing or not a valid port.
bool ReadPort(HKEY instanceKey, ULONG& port) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(instanceKey, kSampleHelpersPortValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value || value < kFirstPort || value > kLastPort)
    return false;
  port = value;
  return true;
}

// Takes back the claims of the type that a creation cut short left behind: keys without a valid
// port whose last write is older than the lease. `own` is the caller's fresh claim, never taken.
void RemoveStaleClaims(HKEY typeKey, const std::u16string& own) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG lease = ULONGLONG{kSampleHelpersClaimLeaseSeconds} * 10'000'000;  // 100 ns units
  const ULONGLONG nowTicks = (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  std::vector<std::u16string> stale;
  for (DWORD index = 0;; ++index) {
    WCHAR name[64] = {};
    DWORD length = 64;
    FILETIME written{};
    const LONG error = RegEnumKeyExW(typeKey, index, name, &length, nullptr, nullptr, nullptr, &written);
    if (error == ERROR_MORE_DATA) continue;  // a name longer than any GUID text: not an instance
    if (error != ERROR_SUCCESS) break;
    const std::u16string key(name, length);
    const ULONGLONG writtenTicks = (ULONGLONG{written.dwHighDateTime} << 32) | written.dwLowDateTime;
    if (key == own || writtenTicks + lease > nowTicks) continue;
    UniqueHKey instanceKey;
    ULONG port = 0;
    if (RegOpenKeyExW(typeKey, name, 0, KEY_READ, instanceKey.put()) == ERROR_SUCCESS &&
        ReadPort(instanceKey.get(), port))
      continue;
    stale.push_back(key);
  }
  for (const std::u16string& key : stale) RegDeleteTreeW(typeKey, key.c_str());
}

// The type's instance limit, asked of the manager. The manager is released before this
// returns, so that this object never holds the manager that holds it.
bool AskInstanceLimit(ULONG type, ULONG& limit) {
  ComPtr<IExtensionManager> manager;
  if (FAILED(CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                              manager.PutVoid())) ||
      !manager)
    return false;
  return SUCCEEDED(manager->GetMaxInstance(type, &limit));
}

// The registration of one class identifier: its CLSID key with the server and threading model.
template <std::size_t Index>
HRESULT UpdateHelpersRegistry(bool doRegister) noexcept {
  try {
    std::u16string script = u"HKCR\r\n{\r\n\tNoRemove CLSID\r\n\t{\r\n\t\tForceRemove ";
    script += GuidText(kSampleHelpersClasses[Index]);
    script += u" = s 'Sample Extension Helpers'\r\n\t\t{\r\n\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n";
    script += u"\t\t\t\tval ThreadingModel = s 'Both'\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";
    return ThisComModule().UpdateRegistryFromScript(script, doRegister);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// --- the object -----------------------------------------------------------------------------------

class CSampleExtensionHelpers : public ComObjectRoot, public IExtensionHelpers {
 public:
  using InterfaceMap = ComInterfaceMap<IExtensionHelpers>;
  static constexpr bool kAggregatable = false;

  HRESULT STDMETHODCALLTYPE CreateExtension(BSTR* pbstrInstanceGuid, ULONG dwDiscoveryPort,
                                            ULONG* pdwError) override {
    if (pbstrInstanceGuid == nullptr || pdwError == nullptr) return E_POINTER;
    return GuardComCall([&] { return Create(pbstrInstanceGuid, dwDiscoveryPort, *pdwError); });
  }

  HRESULT STDMETHODCALLTYPE DeleteExtension(BSTR bstrInstanceGuid) override {
    const ULONG type = extensionType.load();
    if (type == 0) return E_FAIL;
    GUID guid{};
    if (!ParseInstanceGuid(bstrInstanceGuid, guid)) return E_INVALIDARG;
    return GuardComCall([&] {
      UniqueHKey typeKey;
      LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, TypeKeyPath(type).c_str(), 0, KEY_ALL_ACCESS, typeKey.put());
      if (error == ERROR_SUCCESS) error = RegDeleteTreeW(typeKey.get(), GuidText(guid).c_str());
      if (error == ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    });
  }

  HRESULT STDMETHODCALLTYPE GetExtensionInstanceGuidList(BYTE** ppbExtensionInstanceGuidList, INT* pnSize) override {
    if (ppbExtensionInstanceGuidList == nullptr || pnSize == nullptr) return E_POINTER;
    *ppbExtensionInstanceGuidList = nullptr;
    *pnSize = 0;
    const ULONG type = extensionType.load();
    if (type == 0) return E_FAIL;
    return GuardComCall([&] { return WriteList(type, ppbExtensionInstanceGuidList, pnSize); });
  }

  HRESULT STDMETHODCALLTYPE GetExtensionInstanceData(BSTR bstrExtensionInstanceGuid,
                                                     ULONG* pdwDiscoveryPort) override {
    if (pdwDiscoveryPort == nullptr) return E_POINTER;
    const ULONG type = extensionType.load();
    if (type == 0) return E_FAIL;
    GUID guid{};
    if (!ParseInstanceGuid(bstrExtensionInstanceGuid, guid)) return E_INVALIDARG;
    return GuardComCall([&] {
      const std::u16string path = TypeKeyPath(type) + u"\\" + GuidText(guid);
      UniqueHKey instanceKey;
      ULONG port = 0;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, instanceKey.put()) != ERROR_SUCCESS ||
          !ReadPort(instanceKey.get(), port))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      *pdwDiscoveryPort = port;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetExtensionType(ULONG dwExtensionType) override {
    if (dwExtensionType < kFirstType || dwExtensionType > kLastType) return E_INVALIDARG;
    extensionType.store(dwExtensionType);
    return S_OK;
  }

 private:
  static HRESULT Refuse(ULONG& error, ULONG code, HRESULT hr) {
    error = code;
    return hr;
  }

  HRESULT Create(BSTR* instanceText, ULONG port, ULONG& error) {
    const ULONG type = extensionType.load();
    if (type == 0) return Refuse(error, kSampleHelpersErrorNoExtensionType, E_FAIL);
    if (port < kFirstPort || port > kLastPort) return Refuse(error, kSampleHelpersErrorInvalidDiscoveryPort, E_INVALIDARG);

    GUID guid{};
    if (*instanceText == nullptr || SysStringLen(*instanceText) == 0) {
      if (FAILED(CoCreateGuid(&guid))) return Refuse(error, kSampleHelpersErrorStoreFailed, E_FAIL);
    } else if (!ParseInstanceGuid(*instanceText, guid)) {
      return Refuse(error, kSampleHelpersErrorInvalidInstanceGuid, E_INVALIDARG);
    }
    const std::u16string name = GuidText(guid);
    // Allocated before anything is stored, so that no instance is made that cannot be reported.
    UniqueBstr result(SysAllocString(name.c_str()));
    if (!result) return E_OUTOFMEMORY;

    // Asked outside every lock: the manager is another object.
    ULONG limit = 0;
    if (!AskInstanceLimit(type, limit)) return Refuse(error, kSampleHelpersErrorInstanceLimitUnknown, E_FAIL);

    std::lock_guard<std::mutex> guard(creationLock);
    UniqueHKey typeKey;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, TypeKeyPath(type).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        typeKey.put(), nullptr) != ERROR_SUCCESS)
      return Refuse(error, kSampleHelpersErrorStoreFailed, E_FAIL);
    // Creating the key is the claim on the GUID: of two creators, in this process or another,
    // only one sees it made new.
    UniqueHKey instanceKey;
    DWORD disposition = 0;
    if (RegCreateKeyExW(typeKey.get(), name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, instanceKey.put(),
                        &disposition) != ERROR_SUCCESS)
      return Refuse(error, kSampleHelpersErrorStoreFailed, E_FAIL);
    if (disposition != REG_CREATED_NEW_KEY)
      return Refuse(error, kSampleHelpersErrorDuplicateInstance, HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));

    // Counted with the new key in: when two processes create at once, both count both keys, so
    // the limit is never passed (at worst both step back). Claims left by creators that ended
    // half-way are taken back first, so that they do not hold the limit for good.
    RemoveStaleClaims(typeKey.get(), name);
    DWORD instances = 0;
    const bool counted = RegQueryInfoKeyW(typeKey.get(), nullptr, nullptr, nullptr, &instances, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (!counted || instances > limit) {
      instanceKey.reset();
      RegDeleteTreeW(typeKey.get(), name.c_str());
      return counted ? Refuse(error, kSampleHelpersErrorInstanceLimitReached, E_FAIL)
                     : Refuse(error, kSampleHelpersErrorStoreFailed, E_FAIL);
    }
    const DWORD value = port;
    if (RegSetValueExW(instanceKey.get(), kSampleHelpersPortValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value) != ERROR_SUCCESS) {
      instanceKey.reset();
      RegDeleteTreeW(typeKey.get(), name.c_str());
      return Refuse(error, kSampleHelpersErrorStoreFailed, E_FAIL);
    }

    SysFreeString(*instanceText);
    *instanceText = result.release();
    error = kSampleHelpersErrorNone;
    return S_OK;
  }

  // Every complete instance of the type, as the list block.
  static HRESULT WriteList(ULONG type, BYTE** block, INT* size) {
    std::vector<GUID> instances;
    UniqueHKey typeKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TypeKeyPath(type).c_str(), 0, KEY_READ, typeKey.put()) == ERROR_SUCCESS) {
      for (DWORD index = 0;; ++index) {
        WCHAR name[64] = {};
        DWORD length = 64;
        const LONG error = RegEnumKeyExW(typeKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_MORE_DATA) continue;  // a name longer than any GUID text
        if (error != ERROR_SUCCESS) break;
        if (!IsWellFormedGuidText(name, length)) continue;
        UniqueHKey instanceKey;
        ULONG port = 0;
        if (RegOpenKeyExW(typeKey.get(), name, 0, KEY_READ, instanceKey.put()) != ERROR_SUCCESS ||
            !ReadPort(instanceKey.get(), port))
          continue;
        instances.push_back(GuidOfWellFormedText(name));
      }
    }

    // The block as SampleExtensionHelpers.h draws it.
    const std::size_t length = 13 + 17 * instances.size();
    if (length > static_cast<std::size_t>(INT_MAX)) return E_OUTOFMEMORY;
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(length)));
    if (out == nullptr) return E_OUTOFMEMORY;
    BYTE* at = out;
    const auto put = [&at](DWORD value, std::size_t bytes) {
      for (std::size_t i = 0; i < bytes; ++i) *at++ = static_cast<BYTE>(value >> (8 * i));
    };
    put(static_cast<DWORD>(length), 4);
    put(0, 4);
    put(6, 1);
    put(static_cast<DWORD>(instances.size()), 4);
    for (const GUID& instance : instances) {
      put(8, 1);
      put(instance.Data1, 4);
      put(instance.Data2, 2);
      put(instance.Data3, 2);
      for (BYTE byte : instance.Data4) put(byte, 1);
    }
    *block = out;
    *size = static_cast<INT>(length);
    return S_OK;
  }

  std::atomic<ULONG> extensionType{0};
};

template <std::size_t... Index>
constexpr std::array<ObjectMapEntry, kHelpersClassCount> MakeObjectMap(std::index_sequence<Index...>) {
  return {{ObjectMapEntry{&kSampleHelpersClasses[Index],
                          &com_detail::CreateClassObject<ComClassFactory<CSampleExtensionHelpers>>,
                          &UpdateHelpersRegistry<Index>, nullptr}...}};
}

const std::array<ObjectMapEntry, kHelpersClassCount> kObjectMap =
    MakeObjectMap(std::make_index_sequence<kHelpersClassCount>());

}  // namespace

EXTINFO_DEFINE_COM_MODULE(kObjectMap, nullptr)
EXTINFO_DEFINE_DLL_ENTRY_POINTS()
