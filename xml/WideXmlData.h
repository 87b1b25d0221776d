#pragma once
// The lengths and attribute records inside a node's data block (both formats are tabled at
// WideXmlNode and WideXmlAttributeRange in xml/WideXml.h), for the tree and for the reader,
// which writes the records itself. Inline, so that the reader's loop over them makes no call.

#include <cstddef>
#include <string>
#include <string_view>

namespace widexml_data {

// A length stored in two units, the low 16 bits first.
inline std::size_t ReadLength(const char16_t* at) {
  return static_cast<std::size_t>(at[0]) | (static_cast<std::size_t>(at[1]) << 16);
}

inline void WriteLength(char16_t* at, std::size_t length) {
  at[0] = static_cast<char16_t>(length & 0xFFFF);
  at[1] = static_cast<char16_t>((length >> 16) & 0xFFFF);
}

// The two lengths that open an attribute record: the name's, then the value's.
constexpr std::size_t kRecordHeaderUnits = 4;

inline std::size_t RecordUnits(const char16_t* record) {
  return kRecordHeaderUnits + ReadLength(record) + ReadLength(record + 2);
}

// Offset of the record named `name` among `records`, or npos. Lengths are compared before
// names.
inline std::size_t FindRecord(std::u16string_view records, std::u16string_view name) {
  const char16_t* const start = records.data();
  const char16_t* const stop = start + records.size();
  for (const char16_t* record = start; record < stop; record += RecordUnits(record)) {
    if (ReadLength(record) == name.size() && std::u16string_view(record + kRecordHeaderUnits, name.size()) == name)
      return static_cast<std::size_t>(record - start);
  }
  return std::u16string_view::npos;
}

}  // namespace widexml_data
