#pragma once
// The Windows cryptography the module uses, on Windows only: RSA keys and their PKCS#1 v1.5
// operations through CNG (bcrypt.dll), and the decoding of DER key encodings into key blobs
// (crypt32.dll). The declarations are the documented Win32 signatures with the project's types;
// they bind to the system's DLLs through its import libraries. The Linux build does its RSA work
// on libcrypto and has none of this.

#if defined(_WIN32)

#include "platform/Types.h"

// --- CNG: algorithm providers and keys ------------------------------------------------------------

using NTSTATUS = LONG;
using BCRYPT_HANDLE = void*;
using BCRYPT_ALG_HANDLE = void*;
using BCRYPT_KEY_HANDLE = void*;

// Every CNG function returns STATUS_SUCCESS on success; any other value is a failure.
inline constexpr NTSTATUS STATUS_SUCCESS = 0;

inline constexpr const WCHAR* BCRYPT_RSA_ALGORITHM = u"RSA";
// Key blob types of BCryptImportKeyPair.
inline constexpr const WCHAR* BCRYPT_RSAPUBLIC_BLOB = u"RSAPUBLICBLOB";
inline constexpr const WCHAR* BCRYPT_RSAFULLPRIVATE_BLOB = u"RSAFULLPRIVATEBLOB";
// Properties of a key: its length in bits (a DWORD).
inline constexpr const WCHAR* BCRYPT_KEY_LENGTH = u"KeyLength";

// Padding flags of BCryptEncrypt, BCryptDecrypt and BCryptSignHash.
inline constexpr ULONG BCRYPT_PAD_NONE = 0x00000001;
inline constexpr ULONG BCRYPT_PAD_PKCS1 = 0x00000002;

// The header of an RSA key blob. The numbers follow it, big-endian, in this order:
//
//   | field           | bytes       | blob kinds            |
//   |-----------------|-------------|-----------------------|
//   | public exponent | cbPublicExp | all                   |
//   | modulus         | cbModulus   | all                   |
//   | prime 1         | cbPrime1    | private, full private |
//   | prime 2         | cbPrime2    | private, full private |
//   | exponent 1      | cbPrime1    | full private          |
//   | exponent 2      | cbPrime2    | full private          |
//   | coefficient     | cbPrime1    | full private          |
//   | private exp.    | cbModulus   | full private          |
struct BCRYPT_RSAKEY_BLOB {
  ULONG Magic;
  ULONG BitLength;
  ULONG cbPublicExp;
  ULONG cbModulus;
  ULONG cbPrime1;
  ULONG cbPrime2;
};
inline constexpr ULONG BCRYPT_RSAPUBLIC_MAGIC = 0x31415352;       // "RSA1"
inline constexpr ULONG BCRYPT_RSAFULLPRIVATE_MAGIC = 0x33415352;  // "RSA3"

// The padding description of a PKCS#1 v1.5 signature: the hash algorithm whose identifier goes
// into the block, or null for none (the input bytes are padded as they are).
struct BCRYPT_PKCS1_PADDING_INFO {
  const WCHAR* pszAlgId;
};

extern "C" {

NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* phAlgorithm, LPCWSTR pszAlgId,
                                            LPCWSTR pszImplementation, ULONG dwFlags);
NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE hAlgorithm, ULONG dwFlags);
NTSTATUS WINAPI BCryptImportKeyPair(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE hImportKey, LPCWSTR pszBlobType,
                                    BCRYPT_KEY_HANDLE* phKey, BYTE* pbInput, ULONG cbInput, ULONG dwFlags);
NTSTATUS WINAPI BCryptDestroyKey(BCRYPT_KEY_HANDLE hKey);
NTSTATUS WINAPI BCryptGetProperty(BCRYPT_HANDLE hObject, LPCWSTR pszProperty, BYTE* pbOutput, ULONG cbOutput,
                                  ULONG* pcbResult, ULONG dwFlags);
NTSTATUS WINAPI BCryptSignHash(BCRYPT_KEY_HANDLE hKey, void* pPaddingInfo, BYTE* pbInput, ULONG cbInput,
                               BYTE* pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags);
NTSTATUS WINAPI BCryptEncrypt(BCRYPT_KEY_HANDLE hKey, BYTE* pbInput, ULONG cbInput, void* pPaddingInfo, BYTE* pbIV,
                              ULONG cbIV, BYTE* pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags);
NTSTATUS WINAPI BCryptDecrypt(BCRYPT_KEY_HANDLE hKey, BYTE* pbInput, ULONG cbInput, void* pPaddingInfo, BYTE* pbIV,
                              ULONG cbIV, BYTE* pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags);

}  // extern "C"

// --- crypt32: decoding DER key encodings ----------------------------------------------------------

inline constexpr DWORD X509_ASN_ENCODING = 0x00000001;
inline constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

// The structure types of CryptDecodeObjectEx are small integers passed as the text pointer.
//   PKCS_RSA_PRIVATE_KEY   a PKCS#1 RSAPrivateKey into a private-key blob (below)
//   RSA_CSP_PUBLICKEYBLOB  a PKCS#1 RSAPublicKey into a public-key blob (below)
inline const CHAR* const PKCS_RSA_PRIVATE_KEY = reinterpret_cast<const CHAR*>(static_cast<UINT_PTR>(43));
inline const CHAR* const RSA_CSP_PUBLICKEYBLOB = reinterpret_cast<const CHAR*>(static_cast<UINT_PTR>(19));

// The key blobs of the older CryptoAPI that CryptDecodeObjectEx produces for those types: a
// BLOBHEADER and an RSAPUBKEY, then the numbers, little-endian, with n = bitlen / 8 bytes of
// modulus and h = bitlen / 16 of each half-size number:
//
//   | offset    | field            | bytes |                           |
//   |-----------|------------------|-------|---------------------------|
//   | 0         | BLOBHEADER       | 8     | bType 6 public, 7 private |
//   | 8         | RSAPUBKEY        | 12    | magic "RSA1" / "RSA2"     |
//   | 20        | modulus          | n     | both                      |
//   | 20+n      | prime 1          | h     | private only, from here   |
//   | 20+n+h    | prime 2          | h     |                           |
//   | 20+n+2h   | exponent 1       | h     |                           |
//   | 20+n+3h   | exponent 2       | h     |                           |
//   | 20+n+4h   | coefficient      | h     |                           |
//   | 20+n+5h   | private exponent | n     |                           |
struct BLOBHEADER {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  DWORD aiKeyAlg;
};
struct RSAPUBKEY {
  DWORD magic;
  DWORD bitlen;
  DWORD pubexp;
};
inline constexpr BYTE PUBLICKEYBLOB = 0x6;
inline constexpr BYTE PRIVATEKEYBLOB = 0x7;
inline constexpr DWORD RSA1_MAGIC = 0x31415352;  // "RSA1": public
inline constexpr DWORD RSA2_MAGIC = 0x32415352;  // "RSA2": private

extern "C" {

// With pvStructInfo null only the size needed is stored in *pcbStructInfo.
BOOL WINAPI CryptDecodeObjectEx(DWORD dwCertEncodingType, LPCSTR lpszStructType, const BYTE* pbEncoded,
                                DWORD cbEncoded, DWORD dwFlags, void* pDecodePara, void* pvStructInfo,
                                DWORD* pcbStructInfo);

}  // extern "C"

#endif  // _WIN32
