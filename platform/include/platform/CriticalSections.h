#pragma once
// Critical sections: the Win32 recursive lock of one process, with the SDK's names.
//
// A thread that holds a section may enter it again and must leave it as often as it entered.
// The structure is the system's: initialise it once before use, delete it once after the last.

#include "platform/Types.h"

// Storage for the system's lock. On Linux it holds a recursive pthread mutex, which the back end
// checks fits; the layers above never look inside.
struct CRITICAL_SECTION {
  alignas(8) BYTE opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

extern "C" {
EXTINFO_EXPORT void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTINFO_EXPORT void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTINFO_EXPORT void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// TRUE when the section was entered without waiting (or is already held by this thread).
EXTINFO_EXPORT BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTINFO_EXPORT void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
}
