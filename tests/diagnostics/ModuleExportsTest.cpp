// The Module_ exports: debug level arguments, their listings and level changes as the console
// receives them, and the debug command manager behind the command exports.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/DebugCommandManager.h"
#include "diagnostics/DebugItem.h"
#include "diagnostics/ModuleExports.h"
#include "platform/FileNames.h"
#include "platform/Module.h"

namespace {

using diagnostics_test::ConsoleScope;

std::u16string ProcessName() { return diagnostics_test::ThisProgramName(); }

// Builds one listing field: the name filled up to width, then one more space. "Exception" (9
// characters) in a field of 24 takes 25. A name of 26 is not cut and still gets its single space,
// giving 27. The comparison comes before the subtraction because both sizes are unsigned and a
// longer name would wrap to a huge count.
std::u16string Padded(const std::u16string& name, std::size_t width) {
  return name + std::u16string(width > name.size() ? width - name.size() : 0, u' ') + u" ";
}

class ModuleExports : public ::testing::Test {
 protected:
  // The item is a global of the module and outlives each test, so its level is reset on both
  // sides: tests here start from 0 and later ones do not inherit a raised level.
  void SetUp() override { g_exceptionDebugItem.level = 0; }
  void TearDown() override { g_exceptionDebugItem.level = 0; }
  // No prefixes, so the listener receives exactly what the exports print.
  ConsoleScope console{false, false, false};
};

// A null label is printed as one space, which together with the spaces around it makes the three
// between "in" and "for".
TEST_F(ModuleExports, AQuestionMarkListsEveryItemUnderABlankLabelForANullLabel) {
  EXPECT_EQ(Module_ParseDebugArgEx(nullptr, u"?"), 1);
  // The whole listing must arrive as a single text. ASSERT leaves the test here on a mismatch,
  // before texts[0] is read from a possibly empty vector.
  ASSERT_EQ(console.listener.texts.size(), 1u);
  EXPECT_EQ(console.listener.texts[0],
            u"\r\nAvailable debugging in   for " + ProcessName() + u":\r\n" + Padded(u"Exception", 24) + u"\r\n");
}

// The leading question mark is enough, the x behind it does not matter. Had parsing gone on,
// "exception" would have raised the level to 1 and "Foo" would have turned the result into 0.
TEST_F(ModuleExports, AQuestionMarkEndsTheParseAndIgnoresLaterTokens) {
  EXPECT_EQ(Module_ParseDebugArgEx(u"M", u"?x,exception,Foo"), 1);
  ASSERT_EQ(console.listener.texts.size(), 1u);
  EXPECT_EQ(console.listener.texts[0],
            u"\r\nAvailable debugging in M for " + ProcessName() + u":\r\n" + Padded(u"Exception", 24) + u"\r\n");
  EXPECT_EQ(g_exceptionDebugItem.level, 0);
}

// Tokens take effect one by one from the left. The 0 for "Foo" does not undo the change already
// made by "exception+", and the unknown token prints nothing of its own.
TEST_F(ModuleExports, AnExactNameChangesTheLevelThenAnUnknownTokenGivesZero) {
  EXPECT_EQ(Module_ParseDebugArgEx(u"M", u"exception+,Foo"), 0);
  EXPECT_EQ(g_exceptionDebugItem.level, 2);
  ASSERT_EQ(console.listener.texts.size(), 1u);
  EXPECT_EQ(console.listener.texts[0], u"Debug: Exception(2) in M for " + ProcessName() + u"\r\n");
}

// The change is 1 for naming the item, plus 1 for each plus sign and minus 1 for each minus sign.
// Other characters between the signs count for nothing: "exception+x+y-" gives 1 + 1 + 1 - 1 = 2.
// The name matches in either case.
TEST_F(ModuleExports, EachSignAfterTheFirstChangesTheLevelByOne) {
  struct Case {
    const char16_t* token;
    int change;
  };
  const Case cases[] = {{u"Exception", 1},   {u"Exception+-", 1}, {u"Exception+", 2},     {u"Exception-", 0},
                        {u"Exception--", -1}, {u"EXCEPTION++", 3}, {u"exception+x+y-", 2}, {u"Exception-+-", 0}};
  for (const Case& c : cases) {
    // Starting at 10 keeps the negative change visible, as "Exception--" must end at 9, and stops
    // the cases from adding up.
    g_exceptionDebugItem.level = 10;
    EXPECT_EQ(Module_ParseDebugArgEx(u"M", c.token), 1) << diagnostics_test::Narrow(c.token);
    EXPECT_EQ(g_exceptionDebugItem.level, 10 + c.change) << diagnostics_test::Narrow(c.token);
  }
}

// The name is only part of an item's name, so the token acts as a search. Its fields are 40 wide,
// against 24 for the question mark, which tells the two listings apart in the output.
TEST_F(ModuleExports, APartialNameListsTheMatchesInTheWideField) {
  EXPECT_EQ(Module_ParseDebugArgEx(u"M", u"exc"), 1);
  ASSERT_EQ(console.listener.texts.size(), 1u);
  EXPECT_EQ(console.listener.texts[0],
            u"\r\nAvailable debugging in M for " + ProcessName() + u":\r\n" + Padded(u"Exception", 40) + u"\r\n");
  EXPECT_EQ(g_exceptionDebugItem.level, 0) << "a partial match changes nothing";
}

// Unlike the question mark, a partial match does not end the parse: "Foo" is still read and makes
// the result 0, while the listing already printed stays.
TEST_F(ModuleExports, APartialMatchThenAnUnknownTokenListsOnceAndGivesZero) {
  EXPECT_EQ(Module_ParseDebugArgEx(u"M", u"exc,Foo"), 0);
  ASSERT_EQ(console.listener.texts.size(), 1u);
  EXPECT_EQ(console.listener.texts[0],
            u"\r\nAvailable debugging in M for " + ProcessName() + u":\r\n" + Padded(u"Exception", 40) + u"\r\n");
  EXPECT_EQ(g_exceptionDebugItem.level, 0);
}

// The child body of the case below: registers more items than this module defines, checks the
// listings and the exact match against them and exits 0 when all is as expected.
[[noreturn]] void ListManyItemsAndExit(diagnostics_test::CapturingListener& listener) {
  // Items are listed in the order they are registered, which here is the order in which these
  // definitions are reached, all after the module's own Exception item. Moving one changes the
  // expected listings below.
  static TDebugItem detail(u"ExceptionDetail", 0);
  static TDebugItem longName(u"ExceptionWithAVeryLongName", 0);  // wider than the short field
  static TDebugItem timing(u"Timing", 0);
  static TDebugItem stack(u"ExceptionStack", 0);
  // Differs from the module's item only in case, so "exception+" matches both. The starting level
  // of 5 shows whether this second item was touched.
  static TDebugItem sameName(u"EXCEPTION", 5);
  const std::u16string header = u"\r\nAvailable debugging in M for " + ProcessName() + u":";
  struct Case {
    const char16_t* arg;
    std::u16string printed;
  };
  // A line break follows every third name and the last one. Six items for "?" fill two lines with
  // no blank line after them. "xcept" is found inside a name and in either case, so it leaves out
  // just Timing and prints five names as three and two. The level change comes last, so that the
  // level checked after the loop is the one it made.
  const Case cases[] = {
      {u"?", header + u"\r\n" + Padded(u"Exception", 24) + Padded(u"ExceptionDetail", 24) +
                 Padded(u"ExceptionWithAVeryLongName", 24) + u"\r\n" + Padded(u"Timing", 24) +
                 Padded(u"ExceptionStack", 24) + Padded(u"EXCEPTION", 24) + u"\r\n"},
      {u"xcept", header + u"\r\n" + Padded(u"Exception", 40) + Padded(u"ExceptionDetail", 40) +
                     Padded(u"ExceptionWithAVeryLongName", 40) + u"\r\n" + Padded(u"ExceptionStack", 40) +
                     Padded(u"EXCEPTION", 40) + u"\r\n"},
      // The first item of the name in registration order takes the change, the second keeps 5.
      {u"exception+", u"Debug: Exception(2) in M for " + ProcessName() + u"\r\n"},
  };
  bool same = true;
  for (const Case& c : cases) {
    listener.texts.clear();
    if (Module_ParseDebugArgEx(u"M", c.arg) != 1 || listener.All() != c.printed) {
      // Expectations that fail in the child are not counted by the parent, so differences are
      // written to stderr, which the death test shows when the exit code is wrong.
      std::fprintf(stderr, "%s printed [%s]\n", diagnostics_test::Narrow(c.arg).c_str(),
                   diagnostics_test::Narrow(listener.All()).c_str());
      same = false;
    }
  }
  if (g_exceptionDebugItem.level != 2 || sameName.level != 5) {
    std::fprintf(stderr, "levels %d and %d\n", g_exceptionDebugItem.level, sameName.level);
    same = false;
  }
  // Leaves at once without running static destructors, so the registered items are not torn down
  // on the way out.
  std::_Exit(same ? 0 : 1);
}

// In a child process: items are never removed, and the other cases see the module's one item.
TEST_F(ModuleExports, ListingsPutThreeNamesOnALineAndAnExactMatchTakesTheFirstItem) {
  // The threadsafe style starts the test binary anew for the child instead of only forking, so its
  // item list and levels begin as they are after load.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ListManyItemsAndExit(console.listener), ::testing::ExitedWithCode(0), "");
}

TEST_F(ModuleExports, NoTokensGiveOneWithoutPrinting) {
  // A null argument is accepted and counts as no tokens. The cast is needed because the elements
  // of a braced list must share one type, and a bare nullptr has its own.
  for (const char16_t* arg : {static_cast<const char16_t*>(nullptr), u"", u",,,"}) {
    EXPECT_EQ(Module_ParseDebugArgEx(u"M", arg), 1);
  }
  EXPECT_TRUE(console.listener.texts.empty());
}

// The same item may be named more than once in an argument. Each mention adds 1, so the level goes
// from 0 to 1 to 2.
TEST_F(ModuleExports, EmptyTokensBetweenCommasAreSkipped) {
  EXPECT_EQ(Module_ParseDebugArgEx(u"M", u",,exception,,exception,"), 1);
  EXPECT_EQ(g_exceptionDebugItem.level, 2);
}

// The 1020 commas leave room for four more characters, which makes 1024. Read in full, the token
// would be an exact match and raise the level to 2.
TEST_F(ModuleExports, OnlyTheFirst1024CharactersOfTheArgumentCount) {
  // The token past the cut is read as "exce": a partial match, no level change.
  const std::u16string arg = std::u16string(1020, u',') + u"exception+";
  EXPECT_EQ(Module_ParseDebugArgEx(u"M", arg.c_str()), 1);
  EXPECT_EQ(g_exceptionDebugItem.level, 0);
  ASSERT_EQ(console.listener.texts.size(), 1u);
  EXPECT_NE(console.listener.texts[0].find(u"Available debugging"), std::u16string::npos);
}

// This export takes no label and uses the process name instead, so the name stands on both sides
// of "for".
TEST_F(ModuleExports, ParseDebugArgLabelsWithTheProcessName) {
  EXPECT_EQ(Module_ParseDebugArg(u"exception"), 1);
  ASSERT_EQ(console.listener.texts.size(), 1u);
  EXPECT_EQ(console.listener.texts[0], u"Debug: Exception(1) in " + ProcessName() + u" for " + ProcessName() + u"\r\n");
}

using NoExecutableName = diagnostics_test::ExecutableNameUnavailable;

TEST_F(ModuleExports, AProcessNameThatCannotBeHadIsPrintedAsUnkown) {
  struct Case {
    const char16_t* arg;
    int result;
    std::u16string printed;
  };
  const Case cases[] = {
      {u"?", 1, u"\r\nAvailable debugging in M for unkown:\r\n" + Padded(u"Exception", 24) + u"\r\n"},
      {u"exception", 1, u"Debug: Exception(1) in M for unkown\r\n"},
      {u"exc", 1, u"\r\nAvailable debugging in M for unkown:\r\n" + Padded(u"Exception", 40) + u"\r\n"},
  };
  for (const Case& c : cases) {
    // Without the reset the printed level would depend on the cases before it.
    g_exceptionDebugItem.level = 0;
    console.listener.texts.clear();
    int result = -1;
    {
      // The block holds just the call under test, so the name is available again before the
      // results are compared.
      NoExecutableName unavailable;
      result = Module_ParseDebugArgEx(u"M", c.arg);
    }
    EXPECT_EQ(result, c.result) << diagnostics_test::Narrow(c.arg);
    EXPECT_EQ(console.listener.All(), c.printed) << diagnostics_test::Narrow(c.arg);
  }
}

// The label and the name after "for" fall back differently: the label stays blank, leaving two
// spaces, while the name becomes "unkown". A null label passed directly prints a space of its own
// and so gives three.
TEST_F(ModuleExports, ParseDebugArgWithoutAProcessNameHasAnEmptyLabel) {
  int result = -1;
  {
    NoExecutableName unavailable;
    result = Module_ParseDebugArg(u"exception");
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(console.listener.All(), u"Debug: Exception(1) in  for unkown\r\n");
}

// The result of Module_SpecificDebugCommand does not tell whether a command ran: a null name and a
// name without a handler give 1 as well.
TEST_F(ModuleExports, TheFixedResultExportsAnswerAsTheyAre) {
  EXPECT_EQ(Module_ParseStatusArg(nullptr), 0);
  EXPECT_EQ(Module_ParseStatusArg(u"anything"), 0);
  EXPECT_EQ(Module_SetPutString(nullptr), 1);
  EXPECT_EQ(Module_SpecificDebugCommand(nullptr, 1, 2), 1);
  EXPECT_EQ(Module_SpecificDebugCommand(u"NoSuchCommand", 1, 2), 1);
}

TEST_F(ModuleExports, ListingWithANullPointerGivesZeroAndWritesNothing) {
  // The variable's own address serves as a recognisable non-null marker. It is compared but never
  // dereferenced.
  char16_t** list = reinterpret_cast<char16_t**>(&list);
  char16_t** const before = list;
  // Both pointers are needed. When one is null, the other target keeps its value, so a caller must
  // look at the result before using the count or the list.
  EXPECT_EQ(Module_ListSpecificDebugCommands(nullptr, &list), 0);
  EXPECT_EQ(list, before);
  int count = 7;
  EXPECT_EQ(Module_ListSpecificDebugCommands(&count, nullptr), 0);
  EXPECT_EQ(count, 7);
}

TEST_F(ModuleExports, TheFlagExportsUseOnlyTheLowByte) {
  // This is the module's own console, and the local name hides the fixture's console. 0x100, 0x200
  // and 0x300 have a low byte of 0 and switch off, although the whole value is not zero; adding 1
  // switches on.
  TConsole* console = ModuleConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(Module_SetPrintThreadId(0x100), 1);
  EXPECT_FALSE(console->PrintsThreadId());
  EXPECT_EQ(Module_SetPrintThreadId(0x101), 1);
  EXPECT_TRUE(console->PrintsThreadId());
  EXPECT_EQ(Module_SetPrintCurrentMod(0x200), 1);
  EXPECT_FALSE(console->PrintsCurrentModule());
  EXPECT_EQ(Module_SetTimeStamp(0x300), 1);
  EXPECT_FALSE(console->PrintsTimeStamp());
  EXPECT_TRUE(console->HasTimeZone()) << "the first time-stamp call creates the time zone, whatever its value";
  EXPECT_EQ(Module_SetPrintCurrentMod(0x201), 1);
  EXPECT_TRUE(console->PrintsCurrentModule());
  EXPECT_EQ(Module_SetTimeStamp(0x301), 1);
  EXPECT_TRUE(console->PrintsTimeStamp());
}

// The module console of a fresh process has no time-zone object until the first time-stamp
// call, which creates it even when it switches the time stamp off.
[[noreturn]] void FirstTimeStampCallInAFreshProcess() {
  TConsole* console = ModuleConsole();
  // Guards the premise: had a time zone existed already, the check after the call would prove
  // nothing.
  if (console == nullptr || console->HasTimeZone()) {
    std::fputs("a time zone before the first call\n", stderr);
    std::_Exit(1);
  }
  const int result = Module_SetTimeStamp(0x100);
  const bool created = console->HasTimeZone();
  const bool off = !console->PrintsTimeStamp();
  std::fprintf(stderr, "result %d created %d off %d\n", result, created, off);
  std::_Exit(result == 1 && created && off ? 0 : 1);
}

// Needs its own process, since another test in this one may have made the first time-stamp call
// already. It also stands outside the fixture, so no console scope is set up first.
TEST(ModuleExportsFreshProcess, TheFirstTimeStampCallCreatesTheTimeZoneWhateverItsValue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstTimeStampCallInAFreshProcess(), ::testing::ExitedWithCode(0), "");
}

// --- the debug command manager ----------------------------------------------------------------

struct CountingHandler : TDebugCommandHandler {
  // The call is counted and its arguments stored before onCall runs, so they are recorded even
  // when the callback unregisters this handler.
  void OnDebugCommand(int a, int b) override {
    ++calls;
    lastA = a;
    lastB = b;
    if (onCall) onCall();
  }
  int calls = 0;
  int lastA = 0;
  int lastB = 0;
  // Optional. It is tested before use because calling an unset std::function throws.
  std::function<void()> onCall;
};

// Copies the list and releases it. The caller owns each text as well as the array, all freed with
// std::free, the texts first because the array holds their pointers. The count of -1 keeps the
// loop from running if nothing was written.
std::vector<std::u16string> ListOf(TDebugCommandManagerImp& manager) {
  int count = -1;
  WCHAR** list = nullptr;
  EXPECT_EQ(manager.ListCommands(&count, &list), 1);
  std::vector<std::u16string> texts;
  for (int i = 0; i < count; ++i) {
    texts.emplace_back(list[i]);
    std::free(list[i]);
  }
  std::free(list);
  return texts;
}

// Commands are run by each handler's current name, while the listing keeps the name and
// description pairs of earlier registrations. After the second call "a" reaches nobody and "b"
// finds "B", as case is ignored.
TEST(DebugCommandManager, ASecondRegistrationReplacesTheNameWhileBothDescriptionsStayListed) {
  TDebugCommandManagerImp manager;
  CountingHandler handler;
  manager.RegisterCommand(&handler, u"A", u"first");
  manager.RegisterCommand(&handler, u"B", u"second");
  manager.ExecuteCommand(u"a", 1, 2);
  EXPECT_EQ(handler.calls, 0);
  manager.ExecuteCommand(u"b", 3, 4);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(handler.lastA, 3);
  EXPECT_EQ(handler.lastB, 4);
  EXPECT_EQ(ListOf(manager), (std::vector<std::u16string>{u"A", u"first", u"B", u"second"}));
}

// The result alternates name and description, so three distinct pairs make six texts.
// Registrations without a handler or without a name leave no trace in it.
TEST(DebugCommandManager, ListsPairsByNameThenDescriptionWithEmptyTextsForNullDescriptions) {
  TDebugCommandManagerImp manager;
  CountingHandler one, two, three, four;
  manager.RegisterCommand(&one, u"Zeta", u"z");
  manager.RegisterCommand(&two, u"Alpha", u"y");
  manager.RegisterCommand(&three, u"Alpha", nullptr);
  manager.RegisterCommand(&four, u"Alpha", u"y");  // the same pair is listed once
  manager.RegisterCommand(nullptr, u"Ignored", u"no handler");
  manager.RegisterCommand(&four, nullptr, u"no name");
  EXPECT_EQ(ListOf(manager), (std::vector<std::u16string>{u"Alpha", u"", u"Alpha", u"y", u"Zeta", u"z"}));
}

// Unregistering ends the calls only; the listing does not depend on a handler still being there.
TEST(DebugCommandManager, AnUnregisteredHandlerIsNotCalledButItsDescriptionStays) {
  TDebugCommandManagerImp manager;
  CountingHandler handler;
  manager.RegisterCommand(&handler, u"Dump", u"dumps");
  manager.UnregisterCommand(&handler);
  manager.ExecuteCommand(u"Dump", 0, 0);
  EXPECT_EQ(handler.calls, 0);
  EXPECT_EQ(ListOf(manager), (std::vector<std::u16string>{u"Dump", u"dumps"}));
}

// "Dump" and "DUMP" are one name for execution, so a single command reaches both handlers. A null
// name is accepted and runs nothing.
TEST(DebugCommandManager, EveryHandlerOfTheNameIsCalledAndEmptyNamesMatchNothing) {
  TDebugCommandManagerImp manager;
  CountingHandler one, two, other;
  manager.RegisterCommand(&one, u"Dump", nullptr);
  manager.RegisterCommand(&two, u"DUMP", nullptr);
  manager.RegisterCommand(&other, u"Other", nullptr);
  manager.ExecuteCommand(u"dump", 0, 0);
  manager.ExecuteCommand(u"", 0, 0);
  manager.ExecuteCommand(nullptr, 0, 0);
  EXPECT_EQ(one.calls, 1);
  EXPECT_EQ(two.calls, 1);
  EXPECT_EQ(other.calls, 0);
}

TEST(DebugCommandManager, AHandlerMayUnregisterItselfAndOthersDuringItsCall) {
  // Handlers run in pointer order; whichever runs first unregisters both.
  TDebugCommandManagerImp manager;
  CountingHandler handlers[2];
  for (CountingHandler& handler : handlers) {
    // Unregistering happens while ExecuteCommand is still going through the handlers, so it must
    // cope with the set shrinking under it and skip the one removed. The second execution then
    // finds nobody and the total stays at 1.
    handler.onCall = [&] {
      manager.UnregisterCommand(&handlers[0]);
      manager.UnregisterCommand(&handlers[1]);
    };
    manager.RegisterCommand(&handler, u"Once", nullptr);
  }
  manager.ExecuteCommand(u"Once", 0, 0);
  EXPECT_EQ(handlers[0].calls + handlers[1].calls, 1) << "the handler unregistered before its turn is not called";
  manager.ExecuteCommand(u"Once", 0, 0);
  EXPECT_EQ(handlers[0].calls + handlers[1].calls, 1);
}

TEST(DebugCommandManager, TheModuleManagerRunsCommandsRegisteredByOtherCode) {
  TDebugCommandManagerImp* manager = DebugCommandManager();
  ASSERT_NE(manager, nullptr) << "it exists from load";
  CountingHandler handler;
  manager->RegisterCommand(&handler, u"ModuleTestCommand", u"for this test");
  EXPECT_EQ(Module_SpecificDebugCommand(u"moduletestcommand", 5, 6), 1);
  // The module's manager outlives this test and would keep a pointer to a destroyed local handler.
  // Unregistering comes before the checks, so no early exit can skip it.
  manager->UnregisterCommand(&handler);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(handler.lastA, 5);
  int count = 0;
  WCHAR** list = nullptr;
  ASSERT_EQ(Module_ListSpecificDebugCommands(&count, &list), 1);
  bool listed = false;
  // Other commands may be in the module's list too, so the pair is searched for rather than
  // compared by position. Steps of two stay on the names, and i + 1 < count keeps the description
  // in range.
  for (int i = 0; i + 1 < count; i += 2) {
    listed = listed || (std::u16string(list[i]) == u"ModuleTestCommand" && std::u16string(list[i + 1]) == u"for this test");
  }
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
  EXPECT_TRUE(listed);
}

}  // namespace
