/*
 * Makes RSA key pairs by running openssl in a shell and points the installation's registry
 * settings at the resulting files. Each pair starts as one PEM file from which the other encodings
 * are converted, so all its files hold the same key. Pairs are cached by size for the life of the
 * process, while NewKeyPair bypasses that cache.
 */
#include "KeyFiles.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/TestProcess.h"

namespace extinfo::test {

// Returns -1 when no pipe opens, otherwise the wait status of pclose: 0 is success, but on Linux
// exit code 1 shows as 256. The output is read to its end even if nobody wants it, so that the
// command is not cut off while writing.
int RunShell(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, read);
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return status;
}

TestKeyPair NewKeyPair(int bits) {
  TestKeyPair pair;
  pair.bits = bits;
  pair.folder = MakeTempSubfolder("keys" + std::to_string(bits));
  const std::string pem = pair.folder + "/private.pem";
  pair.privatePem = pem;
  pair.privateDer = pair.folder + "/private.der";
  pair.publicDer = pair.folder + "/public.der";
  pair.privatePkcs8 = pair.folder + "/private.p8.der";
  pair.publicSpki = pair.folder + "/public.spki.der";
  // The first command must stay first, as the others read its PEM file. The quotes allow spaces in
  // a path, but not a single quote.
  const std::string commands[] = {
      "openssl genrsa -traditional -out '" + pem + "' " + std::to_string(bits),
      "openssl rsa -in '" + pem + "' -outform DER -traditional -out '" + pair.privateDer + "'",
      "openssl rsa -in '" + pem + "' -RSAPublicKey_out -outform DER -out '" + pair.publicDer + "'",
      "openssl pkcs8 -topk8 -nocrypt -in '" + pem + "' -outform DER -out '" + pair.privatePkcs8 + "'",
      "openssl rsa -in '" + pem + "' -pubout -outform DER -out '" + pair.publicSpki + "'",
  };
  // EXPECT, since ASSERT cannot be used in a function that returns a value; the pair is returned
  // even after a failure.
  for (const std::string& command : commands) EXPECT_EQ(RunShell(command), 0) << command;
  return pair;
}

const TestKeyPair& KeyPairOf(int bits) {
  static std::mutex lock;
  static std::map<int, TestKeyPair> pairs;
  // Held while the pair is made, so two threads asking for one size share one pair. References
  // stay valid because a std::map does not move its elements on insertion.
  std::lock_guard<std::mutex> guard(lock);
  auto found = pairs.find(bits);
  if (found != pairs.end()) return found->second;
  return pairs.emplace(bits, NewKeyPair(bits)).first->second;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

void SetOrDelete(HKEY key, const char16_t* name, const std::string& path) {
  if (path.empty()) {
    // The result is ignored: a value that was already absent is just as good.
    RegDeleteValueW(key, name);
    return;
  }
  const std::u16string text = FileNameFromNative(path);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
}

}  // namespace

void SetKeyFileSettings(const std::string& privateKeyFile, const std::string& publicKeyFile) {
  HKEY key = nullptr;
  // Opens the key if it exists and creates it otherwise.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  SetOrDelete(key, u"PasswordPrivateKeyFile", privateKeyFile);
  SetOrDelete(key, u"PasswordPublicKeyFile", publicKeyFile);
  RegCloseKey(key);
}

}  // namespace extinfo::test
