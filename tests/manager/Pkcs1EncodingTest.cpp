// The PKCS#1 checks the module makes itself, on every crypto library: the strict structure of a
// key file, and the type-1 padding of a recovered block, on hand-made bytes.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "manager/Pkcs1Encoding.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One DER element: tag, definite length (short or long form), content.
Bytes Element(unsigned char tag, const Bytes& content) {
  Bytes out;
  out.push_back(tag);
  // Lengths up to 127 fit in one byte. Even the nine-integer private key stays in this form: 3 +
  // 67 + 5 + 6 * 4 = 99 content bytes.
  if (content.size() < 0x80) {
    out.push_back(static_cast<unsigned char>(content.size()));
  } else {
    // 0x82 announces two length bytes, high byte first: 300 bytes of content would give 82 01 2C.
    // Two bytes reach up to 65535.
    out.push_back(0x82);
    out.push_back(static_cast<unsigned char>(content.size() >> 8));
    out.push_back(static_cast<unsigned char>(content.size()));
  }
  for (unsigned char b : content) out.push_back(b);
  return out;
}

// Takes the content as it is, adding no sign byte and trimming no zeros, so that the tests can
// also build integers that DER forbids.
Bytes Integer(const Bytes& content) { return Element(0x02, content); }

// The elements must already be encoded; they are joined in the order given and wrapped once.
Bytes Sequence(std::initializer_list<Bytes> elements) {
  Bytes content;
  for (const Bytes& e : elements)
    for (unsigned char b : e) content.push_back(b);
  return Element(0x30, content);
}

// A 64-byte modulus with its top bit set, so that its INTEGER needs a sign byte.
const Bytes kModulus = [] {
  // 0xC1 has its top bit set, so without the 0x00 before it the INTEGER would read as negative.
  // With the 63 bytes that follow, the content is 65 bytes for a 64-byte modulus.
  Bytes m{0x00, 0xC1};
  for (int i = 0; i < 63; ++i) m.push_back(static_cast<unsigned char>(i + 1));
  return m;
}();
const Bytes kExponent{0x01, 0x00, 0x01};
// The top bit of 0x35 is clear, so no sign byte is needed. Only the structure is checked, so the
// numbers need not form a working key.
const Bytes kNumber{0x35, 0x79};

// Nine integers: the version, the modulus, the public exponent and six more. Only the version
// varies, as 0 is the two-prime form.
Bytes PrivateKey(const Bytes& version) {
  return Sequence({Integer(version), Integer(kModulus), Integer(kExponent), Integer(kNumber), Integer(kNumber),
                   Integer(kNumber), Integer(kNumber), Integer(kNumber), Integer(kNumber)});
}

Bytes PublicKey() { return Sequence({Integer(kModulus), Integer(kExponent)}); }

Bytes Followed(Bytes key, const Bytes& after) {
  for (unsigned char b : after) key.push_back(b);
  return key;
}

TEST(Pkcs1KeyStructure, TakesExactlyTheTwoPkcs1FormsInShortestDer) {
  const Bytes algorithm = Sequence({Element(0x06, {0x2A, 0x86}), Element(0x05, {})});
  // A SEQUENCE that claims one byte more than its elements fill, that byte following it.
  Bytes longer = PublicKey();
  longer[1] = static_cast<unsigned char>(longer[1] + 1);
  longer.push_back(0);
  const Bytes publicKey = PublicKey();
  const Bytes twoBytesCut(publicKey.begin(), publicKey.end() - 2);
  struct StructureCase {
    const char* what;
    Bytes key;
    bool isPrivate;
    bool accepted;
  };
  const StructureCase cases[] = {
      {"private key", PrivateKey({0x00}), true, true},
      {"public key", PublicKey(), false, true},
      // What follows one whole structure is not the key's, as the crypto libraries' decoders
      // leave it.
      {"a zero byte after the private key", Followed(PrivateKey({0x00}), {0x00}), true, true},
      {"a line end after the private key", Followed(PrivateKey({0x0}), {'\r', '\n'}), true, true},
      {"a line end after the public key", Followed(PublicKey(), {'\n'}), false, true},
      {"a second key after the private key", Followed(PrivateKey({0x00}), PrivateKey({0x00})), true, true},
      {"a kilobyte after the public key", Followed(PublicKey(), Bytes(1024, 0xFF)), false, true},
      {"private key as public", PrivateKey({0x00}), false, false},
      {"public key as private", PublicKey(), true, false},
      {"public key as private, a private key after it", Followed(PublicKey(), PrivateKey({0x00})), true, false},
      {"version 1 (more primes)", PrivateKey({0x01}), true, false},
      {"eight elements",
       Sequence({Integer({0x00}), Integer(kModulus), Integer(kExponent), Integer(kNumber), Integer(kNumber),
                 Integer(kNumber), Integer(kNumber), Integer(kNumber)}),
       true, false},
      {"three elements", Sequence({Integer(kModulus), Integer(kExponent), Integer(kNumber)}), false, false},
      {"elements short of the SEQUENCE's end", longer, false, false},
      {"PKCS#8", Sequence({Integer({0x00}), algorithm, Element(0x04, PrivateKey({0x00}))}), true, false},
      {"SubjectPublicKeyInfo", Sequence({algorithm, Element(0x03, {0x00})}), false, false},
      {"a superfluous zero byte", Sequence({Integer(kModulus), Integer({0x00, 0x01, 0x00, 0x01})}), false, false},
      {"a negative modulus", Sequence({Integer(Bytes(kModulus.begin() + 1, kModulus.end())), Integer(kExponent)}),
       false, false},
      {"an empty integer", Sequence({Integer(kModulus), Integer({})}), false, false},
      {"a modulus of zero", Sequence({Integer({0x00}), Integer(kExponent)}), false, false},
      {"the indefinite length", {0x30, 0x80, 0x02, 0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x00}, false, false},
      {"a length past the end", {0x30, 0x08, 0x02, 0x01, 0x01, 0x02, 0x01, 0x03}, false, false},
      {"the last two bytes cut, a line end after them", Followed(twoBytesCut, {'\n'}),
       false, false},
      {"PEM text", {'-', '-', '-', '-', '-', 'B'}, true, false},
  };
  for (const StructureCase& c : cases) {
    std::size_t modulusBytes = 99;
    EXPECT_EQ(ReadPkcs1RsaKeyStructure(c.key.data(), c.key.size(), c.isPrivate, modulusBytes), c.accepted) << c.what;
    // The block size is the modulus without its sign byte.
    EXPECT_EQ(modulusBytes, c.accepted ? 64u : 0u) << c.what;
  }
  std::size_t modulusBytes = 0;
  EXPECT_FALSE(ReadPkcs1RsaKeyStructure(nullptr, 0, true, modulusBytes));
}

// The numbers are found where they are, without their sign bytes, whatever follows the key: they
// go to the crypto library from these positions.
TEST(Pkcs1KeyStructure, FindsEveryNumberAndTheStructuresEnd) {
  const Bytes numbers[] = {kModulus, kExponent, {0x00, 0x80}, {0x01}, {0x7F, 0x01}, {0x02, 0x03, 0x04},
                           {0x00, 0xFF, 0x00}, {0x05}};
  Bytes content = Integer({0x00});
  for (const Bytes& number : numbers)
    for (unsigned char b : Integer(number)) content.push_back(b);
  const Bytes privateKey = Element(0x30, content);
  const Bytes privateFile = Followed(privateKey, {'\n'});
  const Bytes publicKey = PublicKey();
  const Bytes publicFile = Followed(publicKey, PublicKey());
  struct SpanCase {
    const Bytes* file;
    bool isPrivate;
    std::size_t structureBytes;
    int count;
  };
  for (const SpanCase& c : {SpanCase{&privateFile, true, privateKey.size(), TPkcs1RsaKey::PrivateNumbers},
                            SpanCase{&publicFile, false, publicKey.size(), TPkcs1RsaKey::PublicNumbers}}) {
    TPkcs1RsaKey key;
    ASSERT_TRUE(ReadPkcs1RsaKey(c.file->data(), c.file->size(), c.isPrivate, key)) << c.isPrivate;
    EXPECT_EQ(key.structureBytes, c.structureBytes);
    EXPECT_EQ(key.count, c.count);
    EXPECT_EQ(key.modulusBytes, 64u);
    for (int i = 0; i < key.count; ++i) {
      const Bytes& number = numbers[i];
      const std::size_t sign = number.size() > 1 && number[0] == 0 ? 1 : 0;
      const Bytes expected(number.begin() + static_cast<long>(sign), number.end());
      const Bytes found(c.file->begin() + static_cast<long>(key.numbers[i].offset),
                        c.file->begin() + static_cast<long>(key.numbers[i].offset + key.numbers[i].length));
      EXPECT_EQ(found, expected) << "number " << i << " private " << c.isPrivate;
    }
  }
  // A refused structure leaves nothing behind.
  TPkcs1RsaKey key;
  EXPECT_FALSE(ReadPkcs1RsaKey(privateFile.data(), privateFile.size(), false, key));
  EXPECT_EQ(key.count, 0);
  EXPECT_EQ(key.structureBytes, 0u);
}

// 00 01, `ffCount` bytes 0xFF, then `rest`, padded with 'x' to `size` bytes.
Bytes Block(std::size_t ffCount, const Bytes& rest, std::size_t size = 64) {
  // (Element by element: GCC 12 warns about a range insert into this short vector at -O3.)
  Bytes block(size, 'x');
  // The size must be at least 2 for these two fixed bytes. Whatever does not fit after them is cut
  // off, so the block keeps the size asked for.
  block[0] = 0x00;
  block[1] = 0x01;
  std::size_t position = 2;
  for (std::size_t i = 0; i < ffCount && position < size; ++i) block[position++] = 0xFF;
  for (unsigned char b : rest)
    if (position < size) block[position++] = b;
  block.resize(std::max(size, position));
  return block;
}

TEST(Pkcs1TypeOnePadding, StripsOnlyAWholeTypeOnePadding) {
  Bytes typeTwo = Block(8, {0x00});
  typeTwo[1] = 0x02;
  Bytes leadingOne = Block(8, {0x00});
  leadingOne[0] = 0x01;
  Bytes notFf = Block(9, {0x00});
  notFf[5] = 0xFE;
  struct PaddingCase {
    const char* what;
    Bytes block;
    bool stripped;
    std::size_t dataOffset;
  };
  const PaddingCase cases[] = {
      {"eight 0xFF", Block(8, {0x00}), true, 11},
      {"the longest padding, no data", Block(61, {0x00}), true, 64},
      {"seven 0xFF", Block(7, {0x00}), false, 0},
      {"no zero after the padding", Block(62, {}), false, 0},
      {"a 0xFE among the 0xFF", notFf, false, 0},
      // The run of 0xFF is long enough and the block ends later: only the byte after the run
      // is wrong.
      {"eight 0xFF, then 0x01", Block(8, {0x01, 0x00}), false, 0},
      {"twenty 0xFF, then 0x7F", Block(20, {0x7F, 0x00}), false, 0},
      {"eight 0xFF, then data without the zero", Block(8, {}), false, 0},
      {"block type 2", typeTwo, false, 0},
      {"no leading zero", leadingOne, false, 0},
      {"a block shorter than the overhead", Block(8, {}, 10), false, 0},
  };
  for (const PaddingCase& c : cases) {
    std::size_t offset = 99;
    EXPECT_EQ(StripTypeOnePadding(c.block.data(), c.block.size(), offset), c.stripped) << c.what;
    EXPECT_EQ(offset, c.dataOffset) << c.what;
  }
}

}  // namespace
