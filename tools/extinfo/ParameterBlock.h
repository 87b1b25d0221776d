#pragma once
// Reads the byte blocks the manager hands out in the parameter-stream format:
//
//   offset  size  content
//   0       4     total length in bytes, these 8 header bytes included (little-endian)
//   4       4     user value
//   8       ...   records: a type code byte, a 4-byte little-endian length for the
//                 variable-length kinds, then the data
//
// Kinds read here: 6 (32-bit integer: counts, type numbers), 8 (GUID, 16 bytes in memory layout),
// 10 (BSTR contents with a terminating zero character) and 15 (UTF-16 text without terminator).
// The type list is a count record and one integer record per type; an instance list is a count
// record and one GUID (or GUID text) record per instance.

#include <optional>
#include <string>
#include <vector>

#include <ExtensionInfo.h>

namespace extinfo {

// The type numbers of a type-list block; nothing when the block is malformed.
std::optional<std::vector<ULONG>> ReadTypeListBlock(const BYTE* block, INT size);
// The instance GUIDs of an instance-list block, as braced registry texts; nothing when the block
// is malformed.
std::optional<std::vector<std::u16string>> ReadGuidListBlock(const BYTE* block, INT size);

}  // namespace extinfo
