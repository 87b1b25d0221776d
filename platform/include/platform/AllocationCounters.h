#pragma once
// How many of the platform's own blocks are live (allocated and not yet freed), by kind, so that
// a test about a release can see the release itself rather than rely on a leak checker.
//
// The counts are process-wide: read them before and after the code under test and compare
// the difference, since other code of the process may hold blocks of its own.

#include "platform/Types.h"

extern "C" {

// BSTR strings (SysAllocString... / SysFreeString).
EXTINFO_EXPORT LONG PlatformLiveBstrCount();
// Task memory (CoTaskMemAlloc / CoTaskMemRealloc / CoTaskMemFree).
EXTINFO_EXPORT LONG PlatformLiveTaskMemoryCount();
// Local memory (LocalAlloc / LocalFree, FormatMessageW's allocated buffers).
EXTINFO_EXPORT LONG PlatformLiveLocalMemoryCount();

}  // extern "C"
