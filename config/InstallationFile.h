#pragma once
// The one reader of an installation's files: unit specification files, camera files and
// Generic Plus driver descriptors. A file is opened, measured by its open handle and read whole
// in one piece of that size, or not at all:
//
//   file                                   | read
//   ---------------------------------------+------------------------------------------------
//   missing, a folder, a FIFO, unreadable  | no (false)
//   above kInstallationFileCap bytes       | no (false), without reading any of it
//   otherwise                              | its first `size` bytes as measured at the open
//                                          | (a file that grows meanwhile is cut there)
//
// The cap is far above any real file of these kinds (the largest are driver descriptors of a
// few hundred kilobytes), so that a huge or sparse file placed among them is skipped as an
// unreadable one is, instead of being read and held in memory.

#include <vector>

#include "foundation/StringEx.h"
#include "platform/Types.h"

inline constexpr ULONGLONG kInstallationFileCap = 64ull * 1024 * 1024;

// The bytes of the file at `path`, `bytes` replaced; false, `bytes` empty, when it is not read
// (see above). Running out of memory throws std::bad_alloc.
bool ReadInstallationFile(const TStringEx& path, std::vector<unsigned char>& bytes);
