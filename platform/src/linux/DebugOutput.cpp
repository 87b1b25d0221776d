// Debugger output, the process console and the message box on a terminal, standard error and
// the system log.

#include "platform/Debugging.h"

#include <fcntl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/FileNames.h"
#include "platform/UniqueHandle.h"

namespace {

std::mutex g_captureGuard;
DiagnosticCapture g_capture{};
bool g_captureSet = false;

// A copy of the capture, taken under its lock so that a test may replace it at any time.
bool CurrentCapture(DiagnosticCapture& capture) {
  std::lock_guard<std::mutex> lock(g_captureGuard);
  capture = g_capture;
  return g_captureSet;
}

std::size_t Length(LPCWSTR text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The bytes of a text for a terminal or a log, through the file-name conversion (UTF-8).
std::string Bytes(LPCWSTR text) {
  try {
    return FileNameToNative(std::u16string_view(text, Length(text)));
  } catch (...) {
    return {};
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The controlling terminal, opened for this call; invalid when the process has none.
UniqueFd OpenTerminal() { return UniqueFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)); }

// Whether the process may use its terminal interactively: it has one and its process group is
// the terminal's foreground group.
bool InTerminalForeground() {
  UniqueFd terminal = OpenTerminal();
  if (!terminal) return false;
  const pid_t foreground = ::tcgetpgrp(terminal.get());
  return foreground != -1 && foreground == ::getpgrp();
}

bool WindowStationVisible(const DiagnosticCapture& capture, bool captured) {
  if (captured && capture.windowStationVisible >= 0) return capture.windowStationVisible != 0;
  return InTerminalForeground();
}

bool DebugOutputToStandardError() {
  static const bool enabled = [] {
    const char* value = std::getenv("BREVANTA_DEBUG_OUTPUT");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return enabled;
}

// Asks on the terminal until one of the three answers is typed.
int AskOnTerminal(int terminal, LPCWSTR text, LPCWSTR caption) {
  std::string prompt = "\n";
  if (caption != nullptr) prompt += Bytes(caption) + "\n";
  prompt += Bytes(text) + "\n";
  if (!WriteAll(terminal, prompt)) return 0;
  for (;;) {
    if (!WriteAll(terminal, "[A]bort, [R]etry or [I]gnore? ")) return 0;
    char line[64];
    const ssize_t read = ::read(terminal, line, sizeof line - 1);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return IDIGNORE;  // the terminal went away: nobody is there to decide
    switch (line[0]) {
      case 'a': case 'A': return IDABORT;
      case 'r': case 'R': return IDRETRY;
      case 'i': case 'I': return IDIGNORE;
      default: break;
    }
  }
}

// The sentinel value of the one window station.
HWINSTA const kWindowStation = reinterpret_cast<HWINSTA>(static_cast<INT_PTR>(0x1000));

}  // namespace

extern "C" void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  DiagnosticCapture capture{};
  if (CurrentCapture(capture)) {
    if (capture.debugOutput != nullptr) capture.debugOutput(capture.context, lpOutputString);
    return;
  }
  if (DebugOutputToStandardError()) WriteAll(STDERR_FILENO, Bytes(lpOutputString));
}

extern "C" int _cputws(const WCHAR* str) {
  if (str == nullptr) return -1;
  DiagnosticCapture capture{};
  if (CurrentCapture(capture)) {
    if (capture.console != nullptr) capture.console(capture.context, str);
    return 0;
  }
  const std::string bytes = Bytes(str);
  UniqueFd terminal = OpenTerminal();
  return WriteAll(terminal ? terminal.get() : STDERR_FILENO, bytes) ? 0 : -1;
}

extern "C" int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  if (hWnd != nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (lpText == nullptr) lpText = u"";
  DiagnosticCapture capture{};
  const bool captured = CurrentCapture(capture);
  if (captured) return capture.messageBox != nullptr ? capture.messageBox(capture.context, lpText, lpCaption, uType)
                                                     : IDIGNORE;
  const bool visible = WindowStationVisible(capture, captured);
  if (visible && (uType & MB_SERVICE_NOTIFICATION) == 0) {
    UniqueFd terminal = OpenTerminal();
    if (terminal) return AskOnTerminal(terminal.get(), lpText, lpCaption);
  }
  // A service notification: shown where an operator's tools look, and never waited for.
  std::string message = lpCaption != nullptr ? Bytes(lpCaption) + ": " : std::string();
  message += Bytes(lpText);
  WriteAll(STDERR_FILENO, message + "\n");
  ::syslog(LOG_USER | LOG_ERR, "%s", message.c_str());
  return IDIGNORE;
}

extern "C" HWINSTA GetProcessWindowStation() { return kWindowStation; }

extern "C" BOOL GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength,
                                          LPDWORD lpnLengthNeeded) {
  if (hObj != static_cast<HANDLE>(kWindowStation) || nIndex != UOI_FLAGS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpnLengthNeeded != nullptr) *lpnLengthNeeded = sizeof(USEROBJECTFLAGS);
  if (pvInfo == nullptr || nLength < sizeof(USEROBJECTFLAGS)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  DiagnosticCapture capture{};
  const bool captured = CurrentCapture(capture);
  USEROBJECTFLAGS flags{};
  flags.dwFlags = WindowStationVisible(capture, captured) ? WSF_VISIBLE : 0;
  std::memcpy(pvInfo, &flags, sizeof flags);
  return TRUE;
}

void SetDiagnosticCapture(const DiagnosticCapture* capture) {
  std::lock_guard<std::mutex> lock(g_captureGuard);
  g_captureSet = capture != nullptr;
  g_capture = capture != nullptr ? *capture : DiagnosticCapture{};
}
