// The thread locale: per thread, the default locales resolving to the platform's one locale.

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "platform/Platform.h"
#include "support/ScopedState.h"

namespace {

struct LocaleCase {
  LCID requested;
  BOOL accepted;
  LCID resulting;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << std::hex << c.requested; }

class ThreadLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(ThreadLocale, SetsOrRefusesAsTheIdentifierDeserves) {
  const LocaleCase& c = GetParam();
  // An assertion, because a locale left behind on this thread would make the comparisons below
  // meaningless.
  ASSERT_EQ(GetThreadLocale(), 1033u) << "a thread starts on the platform's locale";
  const LCID before = GetThreadLocale();
  // Cleared so that an error found later must come from the calls below.
  SetLastError(0);
  EXPECT_EQ(SetThreadLocale(c.requested), c.accepted);
  EXPECT_EQ(GetThreadLocale(), c.resulting);
  // Restored before the error is checked, so this successful call must leave the last error
  // untouched.
  SetThreadLocale(before);
  if (!c.accepted) {
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// The low ten bits of an identifier hold the primary language: 0x0407 has 7, while 0x1000 has 0
// and is refused. A refused request leaves 1033 in place.
INSTANTIATE_TEST_SUITE_P(Locale, ThreadLocale,
                         testing::Values(LocaleCase{LOCALE_SYSTEM_DEFAULT, TRUE, 1033},
                                         LocaleCase{LOCALE_USER_DEFAULT, TRUE, 1033},
                                         LocaleCase{1033, TRUE, 1033}, LocaleCase{0x0407, TRUE, 0x0407},
                                         LocaleCase{0x00010407, FALSE, 1033},  // a sort order we do not have
                                         LocaleCase{0x0400 | 0x10000000, FALSE, 1033},
                                         LocaleCase{0x1000, FALSE, 1033}));  // no primary language

TEST(Locale, EachThreadHasItsOwn) {
  const extinfo::test::ScopedThreadLocale german(0x0407);
  LCID other = 0;
  // Joining before the read makes the plain variable safe to share; its initial 0 could not pass
  // for 1033.
  std::thread([&] { other = GetThreadLocale(); }).join();
  EXPECT_EQ(other, 1033u);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
}

}  // namespace
