#pragma once
// The key files of the Windows build's encryption tests and what openssl computed with them,
// made on the Linux side by scripts/windows/make-test-keys.sh (see there for every file), in
// the folder that EXTINFO_TEST_KEYS names (the build's own folder when it is not set).

#include <string>
#include <vector>

#include "../EncryptionTestSupport.h"

namespace extinfo::test {

// The folder of the key pair of `bits` bits: <keys folder>/keys<bits>, ending in '/'.
std::string KeyFolder(int bits);
// A file of that folder.
inline std::string KeyFile(int bits, const char* name) { return KeyFolder(bits) + name; }

// The whole file as text.
std::string ReadText(const std::string& path);

}  // namespace extinfo::test
