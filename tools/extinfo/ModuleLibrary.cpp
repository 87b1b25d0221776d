/*
 * Loads a module and keeps a failing HRESULT when that does not work, even if the loader left no
 * error code.
 */
#include "ModuleLibrary.h"

namespace extinfo {

ModuleLibrary::ModuleLibrary(const std::u16string& path) : module_(LoadLibraryW(path.c_str())) {
  if (module_ == nullptr) {
    const DWORD error = GetLastError();
    loadResult_ = HRESULT_FROM_WIN32(error != 0 ? error : ERROR_MOD_NOT_FOUND);
  }
}


}  // namespace extinfo
