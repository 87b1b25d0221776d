// The Windows side of the encryption cross-check (scripts/windows/encryption-crosscheck.sh):
// writes what the Windows build computes, for openssl on the Linux side to check.
//
//   encryption_crosscheck password <private.der> <public.der> <password> <out>
//       EncryptPassword of the password by the manager, with the two files as the installation's
//       key-file settings (removed again afterwards). <out> gets the lines
//         hresult 0x<8 hex digits>
//         text <the encrypted password, empty on failure>
//       and, when the system cannot make the raw signature of block type 1 (Wine's bcrypt),
//         unavailable <why>
//   encryption_crosscheck type2 <public.der> <plain file> <out>
//       One block type 2 of the plain bytes with the public key by the session, into <out>
//       (nothing on failure).
// Exit status: 0 when the output was written, 1 for wrong arguments or when <out> cannot be
// written, 2 for a block that could not be made.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../EncryptionTestSupport.h"
#include "KeyFileSettings.h"
#include "manager/ExtensionManager.h"
#include "manager/RSASession.h"
#include "support/TestProcess.h"

EXTINFO_DEFINE_EMPTY_COM_MODULE()

namespace {

// The password is taken as ASCII, as the script writes it.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The text is hexadecimal digits.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

int EncryptPasswordMode(const std::string& privateKey, const std::string& publicKey, const std::string& password,
                        const std::string& out) {
  HRESULT hr = E_FAIL;
  std::string text;
  {
    extinfo::test::ScopedKeyFileSettings settings;
    if (!settings.Set(privateKey, publicKey)) return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    ComObject<CExtensionManager>* manager = nullptr;
    if (ComObject<CExtensionManager>::CreateInstance(&manager) == S_OK) {
      manager->AddRef();
      text = Narrow(extinfo::test::EncryptPasswordText(*manager, Wide(password), &hr));
      manager->Release();
    }
    CoUninitialize();
  }
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return 1;
  std::fprintf(file, "hresult 0x%08X\ntext %s\n", static_cast<unsigned>(hr), text.c_str());
  if (FAILED(hr) && extinfo::test::RunningUnderWine() && !extinfo::test::SessionSignsRaw(privateKey))
    std::fprintf(file, "unavailable Wine's bcrypt refuses PKCS#1 v1.5 signing without a hash algorithm "
                       "(BCryptSignHash, BCRYPT_PAD_PKCS1, pszAlgId null)\n");
  return std::fclose(file) == 0 ? 0 : 1;
}

int TypeTwoMode(const std::string& publicKey, const std::string& plainFile, const std::string& out) {
  const std::vector<BYTE> key = extinfo::test::ReadBytes(publicKey);
  const std::vector<BYTE> plain = extinfo::test::ReadBytes(plainFile);
  TRSASession session;
  if (!session.LoadKey(key.data(), static_cast<DWORD>(key.size()), false)) return 2;
  std::vector<BYTE> block(session.BlockSize());
  DWORD written = 0;
  if (!session.Encrypt(plain.data(), static_cast<DWORD>(plain.size()), block.data(), static_cast<DWORD>(block.size()),
                       written))
    return 2;
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(block.data()), written);
  return file.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (argc == 6 && args[1] == "password") return EncryptPasswordMode(args[2], args[3], args[4], args[5]);
  if (argc == 5 && args[1] == "type2") return TypeTwoMode(args[2], args[3], args[4]);
  std::fprintf(stderr,
               "usage: encryption_crosscheck password <private.der> <public.der> <password> <out>\n"
               "       encryption_crosscheck type2 <public.der> <plain file> <out>\n");
  return 1;
}
