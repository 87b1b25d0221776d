// Standard handles and console modes over the terminal interface of the standard streams.

#include "platform/Console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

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

// A console's modes belong to the console, which outlives the process; a terminal's belong to the
// terminal, which the shell reuses. So a process that turns echo off and is then ended by a
// signal (Ctrl-C at a password prompt) would leave the user's terminal silent. While echo is off,
// the terminal's state from before is kept here, and the signals that end a process by default
// first put it back, then end the process as they would have. A signal the host handles itself is
// left alone.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
termios g_stateBeforeEcho{};
volatile sig_atomic_t g_echoTerminal = -1;  // descriptor whose echo is off, -1 when none
struct sigaction g_previousActions[sizeof kEndingSignals / sizeof kEndingSignals[0]];

// Runs in signal context: tcsetattr, sigaction and raise are async-signal-safe.
void RestoreTerminalAndEnd(int signal) {
  const int fd = g_echoTerminal;
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &g_stateBeforeEcho);
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void GuardEchoOff(int fd, const termios& before) {
  if (g_echoTerminal >= 0) return;  // already guarded, with the state from before the first change
  g_stateBeforeEcho = before;
  g_echoTerminal = fd;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction current{};
    ::sigaction(kEndingSignals[i], nullptr, &current);
    g_previousActions[i] = current;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
    struct sigaction restore{};
    restore.sa_handler = RestoreTerminalAndEnd;
    ::sigemptyset(&restore.sa_mask);
    ::sigaction(kEndingSignals[i], &restore, nullptr);
  }
}

void ReleaseEchoGuard(int fd) {
  if (g_echoTerminal != fd) return;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction current{};
    ::sigaction(kEndingSignals[i], nullptr, &current);
    if (current.sa_handler == RestoreTerminalAndEnd) ::sigaction(kEndingSignals[i], &g_previousActions[i], nullptr);
  }
  g_echoTerminal = -1;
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
  const termios before = state;
  const bool echoOff = (dwMode & ENABLE_ECHO_INPUT) == 0;
  if (echoOff && (before.c_lflag & ECHO) != 0) GuardEchoOff(fd, before);
  const auto set = [&](tcflag_t flag, bool on) { state.c_lflag = on ? (state.c_lflag | flag) : (state.c_lflag & ~flag); };
  set(ECHO, (dwMode & ENABLE_ECHO_INPUT) != 0);
  set(ICANON, (dwMode & ENABLE_LINE_INPUT) != 0);
  if (::tcsetattr(fd, TCSANOW, &state) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!echoOff) ReleaseEchoGuard(fd);
  g_otherModeBits[fd] = dwMode & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
  return TRUE;
}
