/*
 * Gives a host process C entry points that change debug levels, set console options and run or
 * list debug commands. The argument parser splits its text at commas, matches the pieces against
 * the item registry and reports through the module's console. The console, hook and command
 * exports hand their values on. A missing console or manager does not count as a failure.
 */
#include "diagnostics/ModuleExports.h"

#include <vector>

#include "diagnostics/DebugCommandManager.h"
#include "diagnostics/DebugItem.h"
#include "foundation/FileSystem.h"
#include "foundation/StringEx.h"

namespace {

constexpr int kMaxArgumentLength = 1024;

// Bits above the low byte do not count: 0x100 reads as off, 0x101 as on.
bool LowByte(int flag) { return (flag & 0xFF) != 0; }

// The executable's file name, "unkown" (as the product has always written it) when there is
// none to be had.
TStringEx ProcessName() {
  TStringEx name = ModuleFilePath(nullptr, false);
  if (name.IsEmpty()) name = u"unkown";
  return name;
}

void Print(const TStringEx& text) {
  // The text goes in as the argument of "%s", so a percent sign in a name or label is printed and
  // not taken as a format.
  if (TConsole* console = ModuleConsole()) console->Print(u"%s", text.c_str());
}

// "\r\nAvailable debugging in <label> for <process>:", the names three to a line in the given
// field format, and a final "\r\n".
TStringEx Listing(const WCHAR* label, const TStringEx& process, const std::vector<const TDebugItem*>& items,
                  const WCHAR* fieldFormat) {
  TStringEx text;
  text.Format(u"\r\nAvailable debugging in %s for %s:", label, process.c_str());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % 3 == 0) text += u"\r\n";
    text.AppendFormat(fieldFormat, items[i]->name);
  }
  text += u"\r\n";
  return text;
}

// Cuts `token` at its first '+' or '-' and returns the change the rest asks for: +1, then +1
// for every '+' and -1 for every '-' from there on.
int LevelChange(TStringEx& token) {
  const WCHAR* text = token.c_str();
  int cut = -1;
  for (int i = 0; text[i] != 0; ++i) {
    if (text[i] == u'+' || text[i] == u'-') {
      cut = i;
      break;
    }
  }
  int change = 1;
  if (cut < 0) return change;
  // The scan starts at the cut itself, so the first sign counts too: "Exception+" gives 2,
  // "Exception-" gives 0 and "Exception--" gives -1. Other characters after the cut are passed
  // over.
  for (int i = cut; text[i] != 0; ++i) {
    if (text[i] == u'+') ++change;
    if (text[i] == u'-') --change;
  }
  // The shortened text is built from the token's own buffer before the assignment replaces it, so
  // `text` must not be used after this line.
  token = TStringEx(text, cut);
  return change;
}

TStringEx Lowered(const WCHAR* text) {
  TStringEx lowered(text);
  WCHAR* buffer = lowered.GetBuffer();
  for (int i = 0; buffer != nullptr && buffer[i] != 0; ++i) buffer[i] = towlower(buffer[i]);
  return lowered;
}

}  // namespace

extern "C" int Module_ParseDebugArg(const WCHAR* arg) {
  const TStringEx label = ModuleFilePath(nullptr, false);
  return Module_ParseDebugArgEx(label.c_str(), arg);
}

extern "C" int Module_ParseDebugArgEx(const WCHAR* label, const WCHAR* arg) {
  const TStringEx process = ProcessName();
  if (label == nullptr) label = u" ";
  if (arg == nullptr) return 1;
  int length = 0;
  while (length < kMaxArgumentLength && arg[length] != 0) ++length;
  // Tokens are read through pointers into this copy, so it has to outlive the loop; text beyond
  // the first 1024 characters is ignored.
  const TStringEx copy(arg, length);

  const std::vector<TDebugItem*>& items = DebugItemRegistry();
  const WCHAR* rest = copy.c_str();
  while (*rest != 0) {
    const WCHAR* end = rest;
    while (*end != 0 && *end != u',') ++end;
    TStringEx token(rest, static_cast<int>(end - rest));
    // The position moves past the comma before the token is handled, because the `continue` paths
    // below rely on it to make progress.
    rest = *end == 0 ? end : end + 1;
    if (token.IsEmpty()) continue;

    // A token starting with '?' ends the parse after the listing: level changes from earlier
    // tokens stand, later tokens are not looked at.
    if (token.c_str()[0] == u'?') {
      Print(Listing(label, process, std::vector<const TDebugItem*>(items.begin(), items.end()), u"%-24s "));
      return 1;
    }

    const int change = LevelChange(token);
    TDebugItem* exact = nullptr;
    for (TDebugItem* item : items) {
      if (token.CompareNoCase(item->name) == 0) {
        exact = item;
        break;
      }
    }
    if (exact != nullptr) {
      exact->level += change;
      TStringEx line;
      line.Format(u"Debug: %s(%d) in %s for %s\r\n", exact->name, exact->level, label, process.c_str());
      Print(line);
      continue;
    }

    // Without an exact match the token serves as a search text and no level changes: "exc+" is cut
    // to "exc", finds "Exception" and lists it, and the computed change is dropped.
    const TStringEx wanted = Lowered(token.c_str());
    std::vector<const TDebugItem*> partial;
    for (const TDebugItem* item : items) {
      if (Lowered(item->name).Find(wanted.c_str()) >= 0) partial.push_back(item);
    }
    if (partial.empty()) return 0;
    Print(Listing(label, process, partial, u"%-40s "));
  }
  return 1;
}

extern "C" int Module_ParseStatusArg(const WCHAR*) { return 0; }

extern "C" int Module_SetConsoleListener(TConsoleListener* listener) {
  if (TConsole* console = ModuleConsole()) console->SetListener(listener);
  return 1;
}

extern "C" int Module_SetPrintCurrentMod(int flag) {
  if (TConsole* console = ModuleConsole()) console->SetPrintCurrentModule(LowByte(flag));
  return 1;
}

extern "C" int Module_SetPrintThreadId(int flag) {
  if (TConsole* console = ModuleConsole()) console->SetPrintThreadId(LowByte(flag));
  return 1;
}

extern "C" int Module_SetTimeStamp(int flag) {
  if (TConsole* console = ModuleConsole()) console->SetTimeStamp(LowByte(flag));
  return 1;
}

extern "C" int Module_SetPutString(TPutStringHook hook) {
  SetPutStringHook(hook);
  return 1;
}

extern "C" int Module_SpecificDebugCommand(const WCHAR* command, int a, int b) {
  // The manager is null once the module has begun to unload; the command is then dropped.
  if (TDebugCommandManagerImp* manager = DebugCommandManager()) manager->ExecuteCommand(command, a, b);
  return 1;
}

extern "C" int Module_ListSpecificDebugCommands(int* count, WCHAR*** list) {
  if (count == nullptr || list == nullptr) return 0;
  TDebugCommandManagerImp* manager = DebugCommandManager();
  if (manager == nullptr) {
    *count = 0;
    *list = nullptr;
    return 1;
  }
  return manager->ListCommands(count, list);
}
