/* A Windows client of ExtensionInfo.dll: creates the extension manager through COM and prints,
 * for every extension type of the catalogue, its number, whether it is installed and its name,
 * then the manager's extensions folder. It uses only <windows.h> and the distribution's client
 * header and identifiers, and the same file builds as C and as C++ (C++14 or later):
 *
 *   i686-w64-mingw32-gcc -std=c99 -I include client\ExtensionInfoClient.c include\ExtensionInfo_i.c
 *       -lole32 -loleaut32 -o client-c.exe
 *   i686-w64-mingw32-g++ -std=c++14 -I include -x c++ client\ExtensionInfoClient.c
 *       include\ExtensionInfo_i.c -lole32 -loleaut32 -o client-cpp.exe
 *
 * (or with any compiler for 32-bit Windows and its SDK). ExtensionInfo.dll must be registered
 * (regsvr32, see README.txt). Exit status 0 when the manager answered, 1 otherwise. */

#include <windows.h>

#include <stdio.h>

#include "ExtensionInfo_i.h"

/* C++ calls an interface's methods as members and passes GUIDs by reference; C goes through the
 * table and passes their addresses. */
#if defined(__cplusplus)
#define METHOD(object, name) (object)->name
#define GUID_ARGUMENT(guid) (guid)
#define RELEASE(object) ((object)->Release())
#else
#define METHOD(object, name) (object)->lpVtbl->name
#define GUID_ARGUMENT(guid) (&(guid))
#define RELEASE(object) ((object)->lpVtbl->Release(object))
#endif
#if defined(__cplusplus)
#define THIS_COMMA(object)
#else
#define THIS_COMMA(object) (object),
#endif

/* Writes a BSTR to standard output as UTF-8 (BSTRs are UTF-16 and may hold any character). */
static void PrintText(BSTR text) {
  char bytes[4096];
  int length;
  if (text == NULL) {
    fputs("(null)", stdout);
    return;
  }
  length = WideCharToMultiByte(CP_UTF8, 0, text, (int)SysStringLen(text), bytes, (int)sizeof bytes, NULL, NULL);
  fwrite(bytes, 1, (size_t)length, stdout);
}

/* The largest extension type number of the catalogue. */
#define LAST_TYPE 511u

int main(void) {
  IExtensionManager* manager = NULL;
  HRESULT hr;
  ULONG type;
  ULONG listed = 0;
  BSTR folder = NULL;

  hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    fprintf(stderr, "CoInitializeEx: 0x%08lX\n", (unsigned long)hr);
    return 1;
  }
  hr = CoCreateInstance(GUID_ARGUMENT(CLSID_ExtensionManager), NULL, CLSCTX_INPROC_SERVER,
                        GUID_ARGUMENT(IID_IExtensionManager), (void**)&manager);
  if (FAILED(hr)) {
    fprintf(stderr, "CoCreateInstance(CLSID_ExtensionManager): 0x%08lX (is ExtensionInfo.dll registered?)\n",
            (unsigned long)hr);
    CoUninitialize();
    return 1;
  }

  /* A type the catalogue does not hold answers E_FAIL. Every BSTR out-parameter holds null on
   * entry and belongs to the caller afterwards, who frees it with SysFreeString. */
  for (type = 1; type <= LAST_TYPE; ++type) {
    BSTR name = NULL;
    VARIANT_BOOL installed = VARIANT_FALSE;
    if (FAILED(METHOD(manager, GetExtensionName)(THIS_COMMA(manager) type, &name))) continue;
    if (FAILED(METHOD(manager, GetExtensionInstalled)(THIS_COMMA(manager) type, &installed))) installed = VARIANT_FALSE;
    printf("%lu\t%s\t", (unsigned long)type, installed == VARIANT_TRUE ? "installed" : "not installed");
    PrintText(name);
    fputs("\n", stdout);
    SysFreeString(name);
    ++listed;
  }
  printf("%lu extension types\n", (unsigned long)listed);

  hr = METHOD(manager, GetExtensionsPath)(THIS_COMMA(manager) &folder);
  if (SUCCEEDED(hr)) {
    fputs("extensions folder: ", stdout);
    PrintText(folder);
    fputs("\n", stdout);
  }
  SysFreeString(folder);

  RELEASE(manager);
  CoUninitialize();
  return listed > 0 && SUCCEEDED(hr) ? 0 : 1;
}
