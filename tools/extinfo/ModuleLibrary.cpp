#include "ModuleLibrary.h"

namespace extinfo {

ModuleLibrary::ModuleLibrary(const std::u16string& path) : module_(LoadLibraryW(path.c_str())) {
  if (module_ == nullptr) {
    const DWORD error = GetLastError();
    loadResult_ = error != 0 ? HRESULT_FROM_WIN32(error) : HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
}


}  // namespace extinfo
