#pragma once
// What the encryption tests of both builds share: the manager of each case, file bytes, the plain
// bytes of a password, the bytes of a result text, EncryptPassword called on a manager, the checks
// whose answers are the same on every crypto library (argument checks, wrong sizes, a tampered
// block, reloading a session, a session without key), and whether the system's crypto library
// makes raw signatures at all.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manager/ExtensionManager.h"
#include "platform/ComObject.h"
#include "platform/Types.h"

class TPasswordEncryptionManager;
class TRSASession;

namespace extinfo::test {

std::vector<unsigned char> ReadBytes(const std::string& path);

// Bytes from the upper-case hexadecimal text of a result (two digits per byte).
std::vector<unsigned char> FromHex(const std::u16string& text);

// The password's UTF-16LE code units and two zero bytes: the plain data of its encryption.
std::vector<unsigned char> PlainBytes(const std::u16string& password);

// EncryptPassword's checks of its arguments, with keys set that would encrypt: a null out-parameter
// is E_POINTER; a null, empty or terminator-first password is E_INVALIDARG, and the caller's
// string in the out-parameter is released and null left.
void ExpectTheArgumentChecks(CExtensionManager& manager);

// A session of a 1024-bit key (B = 128, M = 117) refuses plain data past M, output room below B,
// a block past B and plain room below M (the block's bytes, of `block`, are checked only after
// its size), and writes nothing when it refuses to encrypt.
void ExpectWrongSizesRefused(TRSASession& session, const std::vector<unsigned char>& block);
// A block of `session`'s key with one bit changed does not open, and nothing is written.
void ExpectATamperedBlockRefused(TRSASession& session, std::vector<unsigned char> block);
// Loading a key into a session that holds one replaces it; a key file that does not load (when
// `unloadable` is given) leaves no key; unloading leaves none.
void ExpectLoadingAgainReplacesTheKeyAndUnloadLeavesNone(const std::string& private1024, const std::string& public2048,
                                                         const std::string& unloadable = {});
// The key source, with both settings naming these files, reads each whole; releasing leaves none.
void ExpectTheKeySourceReadsBothFilesWhole(TPasswordEncryptionManager& keys, const std::string& privateFile,
                                           const std::string& publicFile);
// The key source holds neither key.
void ExpectNoKeys(const TPasswordEncryptionManager& keys);

// A type-2 block of `publicSession` whose first byte is zero, given without that byte (as a
// caller's big-number form drops it), opens with `privateSession` as the whole block does.
void ExpectAShortBlockOpens(TRSASession& publicSession, TRSASession& privateSession);

// A session with no key loaded refuses to encrypt or decrypt anything.
void ExpectASessionWithoutKeyRefuses();

// EncryptPassword of `password` on `manager`: the text, or empty on failure, with the code in
// `hr` when given. Expects (gtest) that the out-parameter is null exactly on failure.
std::u16string EncryptPasswordText(CExtensionManager& manager, const std::u16string& password, HRESULT* hr = nullptr);

// True when the session makes a block of type 1 (a raw PKCS#1 v1.5 signature) with the private
// key in the DER file `privateKeyFile`; false also when the key does not load. Windows does,
// Wine's bcrypt does not.
bool SessionSignsRaw(const std::string& privateKeyFile);

// A manager created directly on a thread of the multithreaded apartment, for each case. (Defined
// here: only a test program that uses it defines the COM module that its objects need.)
class ManagerOnTheTestThread : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(ComObject<CExtensionManager>::CreateInstance(&manager), S_OK);
    manager->AddRef();
  }
  void TearDown() override {
    if (manager != nullptr) manager->Release();
    CoUninitialize();
  }

  // EncryptPassword of `password`; the text, or empty on failure (with the code in `hr`).
  std::u16string Encrypt(const std::u16string& password, HRESULT* hr = nullptr) {
    return EncryptPasswordText(*manager, password, hr);
  }

  ComObject<CExtensionManager>* manager = nullptr;
};

}  // namespace extinfo::test
