#pragma once
// Memory for key material, Linux only. Each block lies in pages of its own that are left out of
// core dumps (MADV_DONTDUMP) and not handed to a child made by fork (MADV_WIPEONFORK, where the
// kernel has it); freeing wipes the block at once, so that no copy of it stays in the process.
// (Wiped one-page blocks are kept for the next allocation; larger ones go back to the system.) Windows has no such page attribute: there the module keeps
// its key material on the heap and wipes it before it frees it.

#if !defined(_WIN32)

#include "platform/Types.h"

extern "C" {

// A new zeroed block of `dwBytes` bytes (at least 1), or null with ERROR_NOT_ENOUGH_MEMORY.
EXTINFO_EXPORT LPVOID WINAPI AllocSecretMemory(SIZE_T dwBytes);
// Wipes and frees a block of AllocSecretMemory; null does nothing.
EXTINFO_EXPORT void WINAPI FreeSecretMemory(LPVOID lpBlock);

}  // extern "C"

#endif  // !_WIN32
