#include "EncryptionTestSupport.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "manager/ExtensionManager.h"
#include "manager/RSASession.h"

namespace extinfo::test {

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> FromHex(const std::u16string& text) {
  auto digit = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'A' + 10; };
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(digit(text[i]) * 16 + digit(text[i + 1])));
  return bytes;
}

std::vector<unsigned char> PlainBytes(const std::u16string& password) {
  std::vector<unsigned char> bytes;
  for (char16_t unit : password) {
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::u16string EncryptPasswordText(CExtensionManager& manager, const std::u16string& password, HRESULT* hr) {
  BSTR input = SysAllocStringLen(password.data(), static_cast<UINT>(password.size()));
  BSTR output = nullptr;
  const HRESULT result = manager.EncryptPassword(input, &output);
  SysFreeString(input);
  if (hr != nullptr) *hr = result;
  std::u16string text = output != nullptr ? std::u16string(output, SysStringLen(output)) : std::u16string();
  EXPECT_EQ(FAILED(result), output == nullptr);
  SysFreeString(output);
  return text;
}

bool SessionSignsRaw(const std::string& privateKeyFile) {
  const std::vector<unsigned char> key = ReadBytes(privateKeyFile);
  TRSASession session;
  if (!session.LoadKey(key.data(), static_cast<DWORD>(key.size()), true)) return false;
  const BYTE plain = 1;
  std::vector<BYTE> block(session.BlockSize());
  DWORD written = 0;
  return session.Encrypt(&plain, 1, block.data(), static_cast<DWORD>(block.size()), written);
}

}  // namespace extinfo::test
