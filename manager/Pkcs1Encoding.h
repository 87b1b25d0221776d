#pragma once
// The PKCS#1 encodings that the module checks itself, on every crypto library alike.
//
// Key files. The DER structure of the module's key files, read by the module itself on every
// crypto library: the PKCS#1 forms only. What follows one whole structure is not looked at, as the
// crypto libraries' own decoders leave it (a key file with a line end appended still loads).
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

// One PKCS#1 key structure as positions in the caller's bytes: the numbers in the order of the
// structure (the private key's version left out), each as its big-endian magnitude without the
// sign byte.
struct TPkcs1RsaKey {
  // The private key's numbers, in this order; the public key has the first two only.
  enum Number { Modulus, PublicExponent, PrivateExponent, Prime1, Prime2, Exponent1, Exponent2, Coefficient };
  static constexpr int PrivateNumbers = 8;
  static constexpr int PublicNumbers = 2;

  struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  Span numbers[PrivateNumbers];
  int count = 0;                   // PrivateNumbers or PublicNumbers
  std::size_t structureBytes = 0;  // the whole SEQUENCE; the bytes after it are not the key's
  std::size_t modulusBytes = 0;    // the modulus without its sign byte: the key's block size
};

// True when `data` starts with one whole RSAPrivateKey of version 0 (`isPrivate`) or one
// RSAPublicKey, every element a non-negative INTEGER in its shortest form, filling the SEQUENCE
// exactly, and a modulus other than zero. Whatever follows the SEQUENCE is left alone.
bool ReadPkcs1RsaKey(const BYTE* data, std::size_t size, bool isPrivate, TPkcs1RsaKey& key);

// ReadPkcs1RsaKey for the block size alone: `modulusBytes` is the modulus length without its
// sign byte, or 0 when the structure is refused.
bool ReadPkcs1RsaKeyStructure(const BYTE* data, std::size_t size, bool isPrivate, std::size_t& modulusBytes);

// Block type 1. A private-key block of PKCS#1 v1.5 holds, after the public operation,
//
//   | 0x00 | 0x01 | 0xFF ... 0xFF (at least 8) | 0x00 | data |
//
// and nothing else is a type-1 block. True for such a block (`size` bytes, the key's block
// size), with `dataOffset` at the data (which may be empty).
bool StripTypeOnePadding(const BYTE* block, std::size_t size, std::size_t& dataOffset);
