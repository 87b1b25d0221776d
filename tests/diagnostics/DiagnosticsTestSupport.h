#pragma once
// Helpers of the diagnostics tests: a listener that keeps what the console says, a capture of
// the platform's debugger output, console and message box, the console's options set for one
// test, and a clock that stands still where a test puts it.

#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/Console.h"
#include "platform/Debugging.h"
#include "platform/SystemTime.h"

namespace diagnostics_test {

std::u16string Text(const WCHAR* text);
std::string Narrow(const std::u16string& text);
// The code units of a little-endian UTF-16 file as written, byte-order mark included (an odd
// last byte is left out).
std::u16string ReadUtf16File(const std::filesystem::path& path);

class CapturingListener : public TConsoleListener {
 public:
  void OnConsoleText(const WCHAR* text) override { texts.push_back(Text(text)); }
  std::u16string All() const;
  std::vector<std::u16string> texts;
};

// Attaches a listener to the module console and sets its three options for the life of the
// object; afterwards the console is as it is at load (time stamp on, no listener).
class ConsoleScope {
 public:
  ConsoleScope(bool threadId, bool timeStamp, bool currentModule);
  ~ConsoleScope();
  CapturingListener listener;
};

// Records what the platform would show (and answers the box); installed for the life of the
// object.
class PlatformCapture {
 public:
  explicit PlatformCapture(int windowStationVisible = -1, int messageBoxAnswer = IDIGNORE);
  ~PlatformCapture();
  std::vector<std::u16string> debugOutput;
  std::vector<std::u16string> console;
  struct Box {
    std::u16string text;
    std::u16string caption;
    UINT type;
  };
  std::vector<Box> boxes;
  int answer;
};

// The running program's file name, whole and without its folder.
std::u16string ThisProgramPath();
std::u16string ThisProgramName();

// The program's own file name cannot be had for the life of the object, as when the file behind
// the running process is gone.
class ExecutableNameUnavailable {
 public:
  ExecutableNameUnavailable();
  ~ExecutableNameUnavailable();
  ExecutableNameUnavailable(const ExecutableNameUnavailable&) = delete;
  ExecutableNameUnavailable& operator=(const ExecutableNameUnavailable&) = delete;
};

// A universal clock that stands still at the time last set.
void SetFakeUniversalTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
void FakeUniversalClock(FILETIME* now);

// The zone of the test process becomes UTC for the life of the object (the machine's zone then
// gives local = universal time).
class UtcZone {
 public:
  UtcZone();
  ~UtcZone();

 private:
  std::string previous;
  bool hadPrevious;
};

// A zone described as Windows does: a fixed offset east of UTC in minutes, no daylight time.
TIME_ZONE_INFORMATION FixedZone(int minutesEast);

}  // namespace diagnostics_test
