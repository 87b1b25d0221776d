#pragma once
// A COM module or other library loaded by file name, and its exports.

#include <string>

#include <ExtensionInfo.h>

namespace extinfo {

class ModuleLibrary {
 public:
  // Loads the file; Loaded() tells whether it worked, LoadResult() gives HRESULT_FROM_WIN32 of the
  // loader's error otherwise.
  explicit ModuleLibrary(const std::u16string& path);
  // The module stays loaded until the process ends: COM activation in this process may reach the
  // same module (the registration entry points run before it), and it is unloaded with its
  // exit routines then.
  ~ModuleLibrary() = default;
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  HRESULT LoadResult() const { return loadResult_; }

  // The export of that name as a function pointer, or null.
  template <typename Function>
  Function Export(const char* name) const {
    return module_ == nullptr ? nullptr : reinterpret_cast<Function>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_ = nullptr;
  HRESULT loadResult_ = S_OK;
};

}  // namespace extinfo
