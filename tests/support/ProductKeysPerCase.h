#pragma once
// On Windows every test process works on the one registry of the system, which the whole job
// shares; the tests were written for a registry of their own per case (the Linux build's store
// file, support/RegistryStorePerCase.h). So that no case sees what another left, the product's
// keys, HKEY_LOCAL_MACHINE\SOFTWARE\Veltrix (the catalogue, the encryption settings, the sample
// helpers' instances), are copied before each case and put back exactly after it, when the case
// changed them. A peer process (support/ChildProcess.h) works on its starter's registry, which
// the starter puts back.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/RegistryRead.h"

namespace extinfo::test {

// A key with everything below it; values and subkeys sorted by name, so that two copies compare
// whatever order the registry enumerated them in.
struct KeyCopy {
  std::vector<RegistryValue> values;
  std::vector<std::pair<std::u16string, KeyCopy>> subkeys;

  friend bool operator==(const KeyCopy&, const KeyCopy&) = default;
};

// The product's keys as they are now; nullopt when there are none.
std::optional<KeyCopy> CopyOfProductKeys();
// Puts the product's keys back as `copy` holds them; a failure is reported for `what`.
bool RestoreProductKeys(const std::optional<KeyCopy>& copy, const std::string& what);

class ProductKeysPerCase : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override;
  void OnTestEnd(const testing::TestInfo& info) override;

 private:
  bool inPeerProcess_ = false;
  std::optional<KeyCopy> product_;
};

}  // namespace extinfo::test
