// Standard handles and console modes over the terminal interface of the standard streams.

#include "platform/Console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdint>

namespace {

// A standard handle is its file descriptor plus one, so that none is null.
int DescriptorOf(HANDLE handle) {
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  if (value < 1 || value > 3) return -1;
  return static_cast<int>(value - 1);
}

// Mode bits kept beside the terminal's own state, per standard stream: the bits that the terminal
// has no flag for are reported as they were set.
DWORD g_otherModeBits[3] = {ENABLE_PROCESSED_INPUT, ENABLE_PROCESSED_INPUT, ENABLE_PROCESSED_INPUT};

bool TerminalOf(HANDLE handle, int& fd, termios& state) {
  fd = DescriptorOf(handle);
  if (fd < 0 || ::tcgetattr(fd, &state) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

}  // namespace

HANDLE GetStdHandle(DWORD nStdHandle) {
  switch (nStdHandle) {
    case STD_INPUT_HANDLE: return reinterpret_cast<HANDLE>(std::intptr_t{1});
    case STD_OUTPUT_HANDLE: return reinterpret_cast<HANDLE>(std::intptr_t{2});
    case STD_ERROR_HANDLE: return reinterpret_cast<HANDLE>(std::intptr_t{3});
    default: break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return reinterpret_cast<HANDLE>(std::intptr_t{-1});  // INVALID_HANDLE_VALUE
}

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode) {
  if (lpMode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fd = -1;
  termios state{};
  if (!TerminalOf(hConsoleHandle, fd, state)) return FALSE;
  DWORD mode = g_otherModeBits[fd] & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
  if (state.c_lflag & ECHO) mode |= ENABLE_ECHO_INPUT;
  if (state.c_lflag & ICANON) mode |= ENABLE_LINE_INPUT;
  *lpMode = mode;
  return TRUE;
}

BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode) {
  int fd = -1;
  termios state{};
  if (!TerminalOf(hConsoleHandle, fd, state)) return FALSE;
  const auto set = [&](tcflag_t flag, bool on) { state.c_lflag = on ? (state.c_lflag | flag) : (state.c_lflag & ~flag); };
  set(ECHO, (dwMode & ENABLE_ECHO_INPUT) != 0);
  set(ICANON, (dwMode & ENABLE_LINE_INPUT) != 0);
  if (::tcsetattr(fd, TCSANOW, &state) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  g_otherModeBits[fd] = dwMode & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
  return TRUE;
}
