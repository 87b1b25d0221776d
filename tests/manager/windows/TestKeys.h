#pragma once
// The key files of the Windows build's encryption tests and what openssl computed with them,
// made on the Linux side by scripts/windows/make-test-keys.sh (see there for every file), in
// the folder that EXTINFO_TEST_KEYS names (the build's own folder when it is not set).

#include <string>
#include <vector>

namespace extinfo::test {

// The folder of the key pair of `bits` bits: <keys folder>/keys<bits>, ending in '/'.
std::string KeyFolder(int bits);
// A file of that folder.
inline std::string KeyFile(int bits, const char* name) { return KeyFolder(bits) + name; }

std::vector<unsigned char> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
// Bytes from upper-case hexadecimal text (two digits per byte).
std::vector<unsigned char> FromHex(const std::u16string& text);
// The password's UTF-16LE code units and two zero bytes.
std::vector<unsigned char> PlainBytes(const std::u16string& password);

}  // namespace extinfo::test
