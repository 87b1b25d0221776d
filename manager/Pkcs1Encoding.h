#pragma once
// The PKCS#1 encodings that the module checks itself, on every crypto library alike.
//
// Key files. The DER structure of the module's key files, checked before a crypto library
// parses them: the PKCS#1 forms only, nothing before or after the key.
//
//   RSAPrivateKey ::= SEQUENCE { version INTEGER (0), modulus INTEGER, publicExponent INTEGER,
//                                privateExponent INTEGER, prime1 INTEGER, prime2 INTEGER,
//                                exponent1 INTEGER, exponent2 INTEGER, coefficient INTEGER }
//   RSAPublicKey  ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
//
// Other encodings of the same key differ from these in their first two elements:
//
//   PrivateKeyInfo       ::= SEQUENCE { version INTEGER, algorithm SEQUENCE, privateKey OCTET STRING }
//   SubjectPublicKeyInfo ::= SEQUENCE { algorithm SEQUENCE, subjectPublicKey BIT STRING }
//
// and PEM text starts with '-', no SEQUENCE at all.

#include <cstddef>

#include "platform/Types.h"

// True when `data` is exactly one SEQUENCE whose first two elements are INTEGERs: what both
// PKCS#1 forms have and no other key encoding has. The crypto library's parser checks the rest.
bool IsPkcs1RsaKeyStructure(const BYTE* data, std::size_t size);

// The whole structure, for a parser that is lenient where this module is not (it may ignore
// what follows the key, or take a key of the other kind): true when `data` is exactly one
// RSAPrivateKey of version 0 (`isPrivate`) or one RSAPublicKey, every element a non-negative
// INTEGER in its shortest form. `modulusBytes` is then the modulus length without its sign
// byte: the key's block size.
bool ReadPkcs1RsaKeyStructure(const BYTE* data, std::size_t size, bool isPrivate, std::size_t& modulusBytes);

// Block type 1. A private-key block of PKCS#1 v1.5 holds, after the public operation,
//
//   | 0x00 | 0x01 | 0xFF ... 0xFF (at least 8) | 0x00 | data |
//
// and nothing else is a type-1 block. True for such a block (`size` bytes, the key's block
// size), with `dataOffset` at the data (which may be empty).
bool StripTypeOnePadding(const BYTE* block, std::size_t size, std::size_t& dataOffset);
