#pragma once
// RSA key files made with the openssl command, in every encoding a key file might wrongly have,
// and the installation settings that name them.

#include <string>
#include <vector>

#include "EncryptionTestSupport.h"

namespace extinfo::test {

// One key pair of `bits` bits in a folder of its own.
struct TestKeyPair {
  int bits = 0;
  std::string folder;
  std::string privateDer;    // PKCS#1 RSAPrivateKey, DER: the form the module reads
  std::string publicDer;     // PKCS#1 RSAPublicKey, DER: the form the module reads
  std::string privatePem;    // PKCS#1, PEM text
  std::string privatePkcs8;  // PKCS#8 PrivateKeyInfo, DER
  std::string publicSpki;    // SubjectPublicKeyInfo, DER
};

// The pair of `bits` bits of this process, made on first use (ASSERTs inside on failure).
const TestKeyPair& KeyPairOf(int bits);
// A new pair of `bits` bits, in a folder of its own, that nothing of this process has read yet.
TestKeyPair NewKeyPair(int bits);

// Runs a shell command; its exit status, and its standard output into `output` when given.
int RunShell(const std::string& command, std::string* output = nullptr);

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// The two key-file settings of the installation key; an empty text deletes the setting.
void SetKeyFileSettings(const std::string& privateKeyFile, const std::string& publicKeyFile);

}  // namespace extinfo::test
