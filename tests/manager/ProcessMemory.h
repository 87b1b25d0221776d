#pragma once
// What is left in the process's memory: every writable mapping searched for given bytes, as an
// attacker with a core dump or a memory disclosure would search it.

#include <cstddef>
#include <string>
#include <vector>

namespace extinfo::test {

// The bytes of a number in big-endian order (as DER and the crypto library's byte form hold
// it) and in little-endian order (as its words lie in memory).
struct SearchedNumber {
  std::string name;
  std::vector<unsigned char> bigEndian;
  std::vector<unsigned char> littleEndian;
};

// The numbers of the DER RSAPrivateKey `privateKeyFile` (read by the openssl command, so that
// this process holds no copy of the key file): both primes and the private exponent.
std::vector<SearchedNumber> PrivateNumbersOf(const std::string& privateKeyFile);

// One line per place where a number's bytes, in either order, lie in a readable and writable
// mapping of this process, outside the numbers' own buffers; empty when there is none. Pages
// that were never touched (not resident) hold only zeros and are skipped.
std::vector<std::string> FindInWritableMemory(const std::vector<SearchedNumber>& numbers);

}  // namespace extinfo::test
