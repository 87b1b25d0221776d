// extinfo encrypt with the installation's key pair: the password as read from standard input
// (line end dropped) is what the holder of the public key recovers.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

// Makes a PKCS#1 DER key pair of `bits` with the openssl command into `folder`.
void MakeKeyPair(const std::string& folder, int bits) {
  const std::string command = "openssl genrsa " + std::to_string(bits) + " 2>/dev/null | openssl rsa -outform DER " +
                              "-traditional -out '" + folder + "/private.der' 2>/dev/null && openssl rsa -inform DER " +
                              "-in '" + folder + "/private.der' -RSAPublicKey_out -outform DER -out '" + folder +
                              "/public.der' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The plain bytes of every block of `hex`, recovered with the public key by the openssl command.
std::string Recover(const std::string& hex, const std::string& folder, std::size_t blockBytes) {
  std::string plain;
  for (std::size_t at = 0; at + 2 * blockBytes <= hex.size(); at += 2 * blockBytes) {
    std::string block;
    for (std::size_t i = 0; i < blockBytes; ++i)
      block += static_cast<char>(std::stoi(hex.substr(at + 2 * i, 2), nullptr, 16));
    std::ofstream(folder + "/block", std::ios::binary) << block;
    const std::string command = "openssl pkeyutl -verifyrecover -pubin -keyform DER -inkey '" + folder +
                                "/public.der' -pkeyopt rsa_padding_mode:pkcs1 -in '" + folder + "/block' -out '" +
                                folder + "/plain' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "(openssl failed)";
    plain += ReadBytes(folder + "/plain");
  }
  return plain;
}

std::string Utf16LeWithTerminator(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes + std::string(2, '\0');
}

TEST(ExtinfoEncrypt, ThePasswordWithoutItsLineEndIsWhatThePublicKeyRecovers) {
  const ToolInstallation installation("encrypt");
  MakeKeyPair(installation.Folder(), 1024);
  ASSERT_EQ(installation
                .Run({"keys", "--private", installation.Folder() + "/private.der", "--public",
                      installation.Folder() + "/public.der"})
                .exitCode,
            0);
  const ToolResult lf = installation.Run({"encrypt"}, "secret\n");
  ASSERT_EQ(lf.exitCode, 0) << lf.err;
  ASSERT_EQ(lf.out.size(), 256u + 1u) << lf.out;  // one 128-byte block as hexadecimal, and a line end
  EXPECT_EQ(lf.out.find_first_not_of("0123456789ABCDEF"), 256u);
  EXPECT_EQ(Recover(lf.out.substr(0, 256), installation.Folder(), 128), Utf16LeWithTerminator("secret"));
  // CR LF and no line end give the same text; JSON carries it too.
  EXPECT_EQ(installation.Run({"encrypt"}, "secret\r\n").out, lf.out);
  EXPECT_EQ(installation.Run({"encrypt"}, "secret").out, lf.out);
  const nlohmann::json json = nlohmann::json::parse(installation.Run({"encrypt", "--json"}, "secret\n").out);
  EXPECT_EQ(json["encryptedPassword"].get<std::string>() + "\n", lf.out);
}

TEST(ExtinfoEncrypt, WithoutKeySettingsTheCallFailsAndSaysWhatToCheck) {
  const ToolInstallation installation("encrypt-no-keys");
  const ToolResult result = installation.Run({"encrypt"}, "secret\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("EncryptPassword: E_FAIL (0x80004005)"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("extinfo keys"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace extinfo::test
