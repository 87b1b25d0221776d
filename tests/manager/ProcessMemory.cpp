/*
 * Takes three private numbers of an RSA key from openssl's text dump and looks for their bytes in
 * this process's own memory. The search lists the mappings, asks the kernel which pages are
 * resident, then copies each resident run through one window, where both byte orders are sought.
 * Finds that touch the window or the numbers' own buffers are dropped by address, so those buffers
 * must stay where they are during a search. Failures are recorded as gtest expectations and both
 * functions still return.
 */
#include "ProcessMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "KeyFiles.h"

namespace extinfo::test {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Range {
  std::uintptr_t begin;
  std::uintptr_t end;
  // True for any overlap, not only for full containment: with 100 to 110 and size 4, address 97
  // counts, 96 and 110 do not.
  bool Holds(std::uintptr_t address, std::size_t size) const { return address + size > begin && address < end; }
};

// Goes by capacity, not size: erasing a leading zero shifts the bytes down and leaves a stale one
// past the end.
Range RangeOf(const std::vector<unsigned char>& bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  return {begin, begin + bytes.capacity()};
}

}  // namespace

std::vector<SearchedNumber> PrivateNumbersOf(const std::string& privateKeyFile) {
  // One line per element, "...: INTEGER :<hex>", in the order of the structure: version,
  // modulus, public exponent, private exponent, prime 1, prime 2, ...
  std::string text;
  EXPECT_EQ(RunShell("openssl asn1parse -inform DER -in '" + privateKeyFile + "'", &text), 0);
  std::vector<std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("INTEGER") == std::string::npos) continue;
    // The offset and length columns hold colons too, so the value starts after the last one.
    values.push_back(line.substr(line.rfind(':') + 1));
  }
  EXPECT_EQ(values.size(), 9u) << text;
  std::vector<SearchedNumber> numbers;
  // The expectation above does not stop the function; without this return the indexes below could
  // run past the end.
  if (values.size() != 9) return numbers;
  numbers.reserve(3);
  const struct {
    const char* name;
    std::size_t element;
  } wanted[] = {{"private exponent", 3}, {"prime 1", 4}, {"prime 2", 5}};
  for (const auto& w : wanted) {
    std::string hex = values[w.element];
    while (!hex.empty() && (hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
    SearchedNumber& number = numbers.emplace_back();
    number.name = w.name;
    // Sized once: a buffer that grew would leave copies of its first bytes behind.
    number.bigEndian.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      number.bigEndian.push_back(static_cast<unsigned char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
    while (!number.bigEndian.empty() && number.bigEndian.front() == 0) number.bigEndian.erase(number.bigEndian.begin());
    // Reversed only after the leading zeros are gone; otherwise this pattern would end in zeros
    // that memory need not hold.
    number.littleEndian.assign(number.bigEndian.rbegin(), number.bigEndian.rend());
  }
  return numbers;
}

std::vector<std::string> FindInWritableMemory(const std::vector<SearchedNumber>& numbers) {
  std::vector<Range> mappings;
  {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      unsigned long long begin = 0;
      unsigned long long end = 0;
      char permissions[5] = {};
      if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, permissions) != 3) continue;
      if (permissions[0] != 'r' || permissions[1] != 'w') continue;
      mappings.push_back({static_cast<std::uintptr_t>(begin), static_cast<std::uintptr_t>(end)});
    }
  }
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Read through /proc/self/mem into one window: the kernel copies, so that neither a freed
  // block nor a guard page trips anything, and the window itself is not searched.
  constexpr std::size_t kWindow = 1 << 20;
  // Windows advance by 1 MiB less 1024 bytes, so a number cut off by one window's end lies whole
  // in the next.
  constexpr std::size_t kOverlap = 1024;  // longer than any number searched
  // One mincore call covers 65536 pages, 256 MiB with 4 KiB pages, and fills one byte of
  // `resident` per page.
  constexpr std::size_t kChunkPages = 1 << 16;
  std::vector<unsigned char> window(kWindow);
  std::vector<unsigned char> resident(kChunkPages);
  std::vector<Range> excluded = {RangeOf(window)};
  for (const SearchedNumber& number : numbers) {
    excluded.push_back(RangeOf(number.bigEndian));
    excluded.push_back(RangeOf(number.littleEndian));
  }
  // A find in the overlap of two windows is seen twice, but the set keeps it once.
  std::set<std::pair<std::string, std::uintptr_t>> found;
  const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(memory, 0);
  // Returns a line, since an empty result would read as nothing found.
  if (memory < 0) return {"cannot open /proc/self/mem"};

  const auto search = [&](std::uintptr_t base, std::size_t length) {
    for (const SearchedNumber& number : numbers) {
      for (const std::vector<unsigned char>* bytes : {&number.bigEndian, &number.littleEndian}) {
        // An empty pattern would match at every position.
        if (bytes->empty() || bytes->size() > length) continue;
        const std::boyer_moore_horspool_searcher searcher(bytes->begin(), bytes->end());
        for (auto at = window.begin(); at != window.begin() + static_cast<long>(length);) {
          at = std::search(at, window.begin() + static_cast<long>(length), searcher);
          if (at == window.begin() + static_cast<long>(length)) break;
          const std::uintptr_t address = base + static_cast<std::uintptr_t>(at - window.begin());
          const bool own = std::any_of(excluded.begin(), excluded.end(),
                                       [&](const Range& r) { return r.Holds(address, bytes->size()); });
          if (!own) found.insert({number.name + (bytes == &number.bigEndian ? " (big-endian)" : " (little-endian)"), address});
          // One byte on, not a whole number, so that overlapping finds count too.
          ++at;
        }
      }
    }
  };
  const auto scanRun = [&](std::uintptr_t begin, std::uintptr_t end) {
    for (std::uintptr_t at = begin; at < end; at += kWindow - kOverlap) {
      const std::size_t length = std::min<std::uintptr_t>(kWindow, end - at);
      const ssize_t read = ::pread(memory, window.data(), length, static_cast<off_t>(at));
      // Only the bytes just read are searched; the rest of the window may be left from an earlier
      // read.
      if (read > 0) search(at, static_cast<std::size_t>(read));
      if (length < kWindow) break;
    }
  };
  for (const Range& mapping : mappings) {
    // Only the pages that were ever touched: a sanitizer's shadow reserves terabytes.
    for (std::uintptr_t chunk = mapping.begin; chunk < mapping.end; chunk += kChunkPages * page) {
      const std::size_t length = std::min<std::uintptr_t>(kChunkPages * page, mapping.end - chunk);
      // Fails if part of the chunk has been unmapped since the list was read; the chunk is then
      // passed over.
      if (::mincore(reinterpret_cast<void*>(chunk), length, resident.data()) != 0) continue;
      const std::size_t pages = length / page;
      for (std::size_t first = 0; first < pages;) {
        // Only the lowest bit of each byte is defined.
        if ((resident[first] & 1) == 0) {
          ++first;
          continue;
        }
        // Neighbouring resident pages form one run, so a number across their border is found:
        // flags 0 1 1 0 1 give pages 1 to 2, then page 4.
        std::size_t last = first;
        while (last < pages && (resident[last] & 1) != 0) ++last;
        scanRun(chunk + first * page, chunk + last * page);
        first = last;
      }
    }
  }
  ::close(memory);
  std::vector<std::string> lines;
  for (const auto& [name, address] : found) {
    std::ostringstream line;
    line << name << " at 0x" << std::hex << address;
    lines.push_back(line.str());
  }
  return lines;
}

}  // namespace extinfo::test
