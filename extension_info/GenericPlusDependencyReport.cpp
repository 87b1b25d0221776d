#include "extension_info/ExtensionInfoClasses.h"

#include <new>

#include "config/AddGenericPlusUnitXmlConfig.h"
#include "foundation/GuidEx.h"
#include "foundation/PtrList.h"
#include "foundation/StringExBuilder.h"
#include "platform/Bstr.h"
#include "platform/Com.h"
#include "platform/ComPtr.h"

namespace {

constexpr const WCHAR* kRuleLine = u"================================================================\r\n";

// The driver component of `clsid`, created, run and asked for its information interface; the
// failure of whichever step failed otherwise.
HRESULT ReachDriver(const GUID& clsid, ComPtr<IGenericPlusDriverInfo>& driver) {
  ComPtr<IUnknown> object;
  RETURN_IF_FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid()));
  RETURN_IF_FAILED(OleRun(object.Get()));
  return object->QueryInterface(IID_IGenericPlusDriverInfo, driver.PutVoid());
}

// One line: the driver name padded to 20 characters, then either the driver's second and third
// texts or "| File not found" right-aligned in 26 characters. A null name or text prints as
// the formatter prints a null string.
void AppendDriverLine(TAddGenericPlusUnitXmlConfig& descriptor, TStringExBuilder& report) {
  TStringEx name;
  if (!descriptor.GetString(0, name)) name.Empty();
  TGuidEx clsid;
  if (!descriptor.GetGuid(2, clsid)) clsid = GUID_NULL;

  report.AppendFormat(u"%-20s | ", name.GetBuffer());
  ComPtr<IGenericPlusDriverInfo> driver;
  const HRESULT reached = ReachDriver(clsid.GetGuid(), driver);
  // A driver that could not be reached for want of memory is not a missing file.
  if (reached == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(reached) || !driver) {
    report.AppendFormat(u"%26s", u"| File not found\r\n");
    return;
  }
  // The strings are the caller's whatever GetDriverInfo returns; its result is not examined,
  // a failing driver still gets its line with what it left (null when nothing).
  UniqueBstr first;
  UniqueBstr second;
  UniqueBstr third;
  (void)driver->GetDriverInfo(first.put(), second.put(), third.put());
  report.AppendFormat(u"%s | %s\r\n", second.get(), third.get());
  third.reset();
  second.reset();
  first.reset();
}

}  // namespace

// Three header lines, then one line per driver descriptor found below the Generic Plus drivers
// folder, in the order the search found them. The descriptors are loaded anew on every call.
TStringEx BuildGenericPlusDependencyReport() {
  TPtrList<TAddGenericPlusUnitXmlConfig> descriptors;
  (void)LoadGenericPlusDrivers(descriptors);

  // Built by length: the report grows by two appends per driver.
  TStringExBuilder report;
  report += kRuleLine;
  report += u"GenericPlus Extension dependency :\r\n";
  report += kRuleLine;
  for (TAddGenericPlusUnitXmlConfig* descriptor : descriptors)
    if (descriptor != nullptr) AppendDriverLine(*descriptor, report);
  return report.Take();
}

// Always S_OK: the report is built whatever the pointer, and stored when there is a variable
// (reallocated over what it held). Out of memory is the one failure, also while the drivers
// folder is asked of the manager or a driver is reached: E_OUTOFMEMORY, the variable untouched.
HRESULT CGenericPlusExtensionInfo::GetExtensionDependencyInfo(BSTR* pbstrDependencyInfo) {
  return GuardComCall([&] {
    const TStringEx report = BuildGenericPlusDependencyReport();
    if (pbstrDependencyInfo == nullptr) return S_OK;
    if (!SysReAllocString(pbstrDependencyInfo, report.c_str())) return E_OUTOFMEMORY;
    return S_OK;
  });
}
