#pragma once
// On Windows, what the diagnostics layer hands the system, seen by the test that asks: the
// debugger channel as a debugger sees it (the exception OutputDebugStringW raises), and the
// console, the message box, the window station's flags and the program's own file name through
// the program's import table, whose entries for those functions are replaced while a capture is
// installed. Neither the platform's nor the system's headers are included here: this file's
// implementation is the one translation unit of the tests that includes <windows.h>.

namespace diagnostics_test {

// Laid out as the Linux stand-in's DiagnosticCapture (platform/Debugging.h).
struct SystemCapture {
  void* context;
  void (*debugOutput)(void* context, const char16_t* text);
  void (*console)(void* context, const char16_t* text);
  int (*messageBox)(void* context, const char16_t* text, const char16_t* caption, unsigned type);
  // -1: the system's own answer; 0 or 1: the window station is (not) visible.
  int windowStationVisible;
};

#if defined(_WIN32)
// Installs `capture` (copied) for the whole process, or removes it with null. (A function the
// program does not import it cannot call: there is nothing to watch.)
void InstallSystemCapture(const SystemCapture* capture);

// While true, the program's own file name cannot be had: GetModuleFileNameW for the executable
// (a null handle or its own) answers 0 with ERROR_MOD_NOT_FOUND, as when the file behind the
// process is gone; every other module is unaffected. False when the import is not the program's.
bool SetExecutableNameHidden(bool hidden);
#endif

}  // namespace diagnostics_test
