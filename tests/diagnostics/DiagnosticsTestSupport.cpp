/*
 * Puts process-wide state under a test's control and gives it back when a helper object is
 * destroyed. Constructors install a console listener, platform callbacks, a hidden program name or
 * a UTC zone, and the matching destructors undo this. What the console and the platform emit is
 * copied into vectors that the test reads afterwards. The fake clock works differently: one
 * function stores a time in a global, another hands it out, and the stored time stays until the
 * next call sets it.
 */
#include "DiagnosticsTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "diagnostics/ModuleExports.h"
#include "platform/FileNames.h"
#include "platform/Module.h"
#include "SystemCapture.h"

namespace diagnostics_test {

// A null pointer becomes an empty string, since building a string from null is undefined.
std::u16string Text(const WCHAR* text) { return text == nullptr ? std::u16string() : std::u16string(text); }

std::string Narrow(const std::u16string& text) { return FileNameToNative(text); }

std::u16string ReadUtf16File(const std::filesystem::path& path) {
  // Binary mode keeps carriage returns and the 0x1A end mark as they are on Windows. A file that
  // cannot be opened gives an empty text.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  // The low byte comes first, so FF FE becomes 0xFEFF. The casts to unsigned char stop bytes from
  // 0x80 up from being sign-extended into the high half.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

std::u16string CapturingListener::All() const {
  std::u16string all;
  for (const std::u16string& text : texts) all += text;
  return all;
}

ConsoleScope::ConsoleScope(bool threadId, bool timeStamp, bool currentModule) {
  Module_SetPrintThreadId(threadId);
  Module_SetTimeStamp(timeStamp);
  Module_SetPrintCurrentMod(currentModule);
  Module_SetConsoleListener(&listener);
}

// The listener is detached first, while the member still exists. The options return to fixed
// values and not to the earlier ones, so scopes must not be nested: the end of the inner one would
// also detach the outer one's listener.
ConsoleScope::~ConsoleScope() {
  Module_SetConsoleListener(nullptr);
  Module_SetPrintThreadId(0);
  Module_SetTimeStamp(1);
  Module_SetPrintCurrentMod(0);
}

// On Linux the stand-in's capture; on Windows the system's functions are watched from outside
// (SystemCapture.h), to the same effect.
PlatformCapture::PlatformCapture(int windowStationVisible, int messageBoxAnswer) : answer(messageBoxAnswer) {
#if defined(_WIN32)
  SystemCapture capture{};
#else
  DiagnosticCapture capture{};
#endif
  // The callbacks are lambdas without captures, as plain function pointers require, and find their
  // object through this pointer. The object must therefore stay at its address while installed.
  capture.context = this;
  capture.debugOutput = [](void* context, LPCWSTR text) {
    static_cast<PlatformCapture*>(context)->debugOutput.push_back(Text(text));
  };
  capture.console = [](void* context, LPCWSTR text) {
    static_cast<PlatformCapture*>(context)->console.push_back(Text(text));
  };
  capture.messageBox = [](void* context, LPCWSTR text, LPCWSTR caption, UINT type) {
    auto* self = static_cast<PlatformCapture*>(context);
    self->boxes.push_back(Box{Text(text), Text(caption), type});
    // The answer is read when the box is asked for, so a test may change it between two boxes.
    return self->answer;
  };
  capture.windowStationVisible = windowStationVisible;
#if defined(_WIN32)
  InstallSystemCapture(&capture);
#else
  SetDiagnosticCapture(&capture);
#endif
}

PlatformCapture::~PlatformCapture() {
#if defined(_WIN32)
  InstallSystemCapture(nullptr);
#else
  SetDiagnosticCapture(nullptr);
#endif
}

std::u16string ThisProgramPath() {
#if defined(_WIN32)
  WCHAR path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return std::u16string(path, length);
#else
  return FileNameFromNative(std::filesystem::read_symlink("/proc/self/exe").string());
#endif
}

std::u16string ThisProgramName() {
  const std::u16string path = ThisProgramPath();
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  return path.substr(path.find_last_of(u"/\\") + 1);
}

ExecutableNameUnavailable::ExecutableNameUnavailable() {
#if defined(_WIN32)
  // Throwing here makes the test fail instead of running with the name still available.
  if (!SetExecutableNameHidden(true)) throw std::runtime_error("the program does not import GetModuleFileNameW");
#else
  SetExecutableFileNameUnavailable(TRUE);
#endif
}

ExecutableNameUnavailable::~ExecutableNameUnavailable() {
#if defined(_WIN32)
  SetExecutableNameHidden(false);
#else
  SetExecutableFileNameUnavailable(FALSE);
#endif
}

namespace {
FILETIME g_fakeNow{};
}  // namespace

void SetFakeUniversalTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  SYSTEMTIME fields{};
  fields.wYear = static_cast<WORD>(year);
  fields.wMonth = static_cast<WORD>(month);
  fields.wDay = static_cast<WORD>(day);
  fields.wHour = static_cast<WORD>(hour);
  fields.wMinute = static_cast<WORD>(minute);
  fields.wSecond = static_cast<WORD>(second);
  fields.wMilliseconds = static_cast<WORD>(millisecond);
  // The day of the week may stay zero, because the conversion ignores it.
  SystemTimeToFileTime(&fields, &g_fakeNow);
}

void FakeUniversalClock(FILETIME* now) { *now = g_fakeNow; }

namespace {
// The C runtime's zone variable (the Windows runtime has no setenv); null removes it.
void SetZoneVariable(const char* value) {
#if defined(_WIN32)
  ::_putenv_s("TZ", value == nullptr ? "" : value);
#else
  // Removing the variable lets the runtime fall back on the system's zone, as it does when TZ was
  // never set. The tzset call below makes the runtime read the change.
  if (value == nullptr) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", value, 1);
  }
#endif
  ::tzset();
}
}  // namespace

UtcZone::UtcZone() {
  const char* tz = std::getenv("TZ");
  hadPrevious = tz != nullptr;
  // The text is copied because the pointer from getenv may no longer be valid once the variable is
  // changed.
  if (hadPrevious) previous = tz;
  SetZoneVariable("UTC0");
}

UtcZone::~UtcZone() {
  SetZoneVariable(hadPrevious ? previous.c_str() : nullptr);
}

TIME_ZONE_INFORMATION FixedZone(int minutesEast) {
  TIME_ZONE_INFORMATION zone{};
  // Bias is the number of minutes to add to local time to reach UTC, so east is negative: 60
  // minutes east gives -60. The zeroed transition dates mean that there is no daylight rule.
  zone.Bias = -minutesEast;
  return zone;
}

}  // namespace diagnostics_test
