#pragma once
// The process's standard handles and the console input mode, as far as a command-line client
// needs them: to read a secret from a terminal without echoing it.
//
// A standard handle stands for the process's standard input, output or error stream; its values
// (1 to 3) are never those of kernel objects, which are multiples of 4. The console
// functions answer only for a handle whose stream is a terminal: GetConsoleMode fails with
// ERROR_INVALID_HANDLE on a pipe or a file, which is how a client tells the two apart.

#include "platform/Types.h"
#include "platform/Errors.h"

inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// Input modes. Only ENABLE_ECHO_INPUT and ENABLE_LINE_INPUT change the terminal here; the other
// bits are kept as given and reported back.
inline constexpr DWORD ENABLE_PROCESSED_INPUT = 0x0001;
inline constexpr DWORD ENABLE_LINE_INPUT = 0x0002;
inline constexpr DWORD ENABLE_ECHO_INPUT = 0x0004;

extern "C" {

// The handle of a standard stream; the invalid handle value (-1) with ERROR_INVALID_PARAMETER
// for any other number.
EXTINFO_EXPORT HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
// The input mode of a terminal. FALSE with ERROR_INVALID_HANDLE when the handle is no standard
// stream or its stream is not a terminal, ERROR_INVALID_PARAMETER for a null lpMode.
EXTINFO_EXPORT BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode);
// Sets the echo and line modes of a terminal, at once (pending input is kept).
EXTINFO_EXPORT BOOL WINAPI SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode);

#if defined(_WIN32)
// Windows only (a terminal here takes and gives UTF-8 bytes as they are). The code page of the
// bytes a program writes to a console window, and the console's own UTF-16 input: its byte
// input is in the console's input code page, whatever the program asks for.
EXTINFO_EXPORT UINT WINAPI GetConsoleOutputCP();
EXTINFO_EXPORT BOOL WINAPI SetConsoleOutputCP(UINT wCodePageID);
EXTINFO_EXPORT BOOL WINAPI ReadConsoleW(HANDLE hConsoleInput, LPVOID lpBuffer, DWORD nNumberOfCharsToRead,
                                        LPDWORD lpNumberOfCharsRead, LPVOID pInputControl);
#endif

}  // extern "C"
