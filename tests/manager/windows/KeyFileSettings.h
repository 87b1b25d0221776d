#pragma once
// The two key-file settings of the installation key, set by the encryption tests and the
// cross-check program of the Windows build on the system's registry.

#include <string>

namespace extinfo::test {

// The settings for the life of this object. They, and the keys that this object made, are
// removed again at the end: the tests share the registry of one Wine prefix, one after another.
class ScopedKeyFileSettings {
 public:
  ScopedKeyFileSettings();
  ~ScopedKeyFileSettings();
  ScopedKeyFileSettings(const ScopedKeyFileSettings&) = delete;
  ScopedKeyFileSettings& operator=(const ScopedKeyFileSettings&) = delete;

  // Replaces both settings; an empty text leaves a setting out. False when the registry
  // refused a change.
  bool Set(const std::string& privateKeyFile, const std::string& publicKeyFile);

 private:
  int keysThatWereThere = 0;  // of the chain from SOFTWARE\\Veltrix down to the installation key
};

}  // namespace extinfo::test
