// Standard handles and the console mode: answered for a terminal, refused for a pipe, and the
// echo and line modes reach the terminal itself.

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

// Puts `fd` in place of standard input for the lifetime of the object.
class StandardInputReplaced {
 public:
  // The initializer runs before the body, so the old input is duplicated before descriptor 0 is
  // replaced. The caller still owns fd and closes it itself.
  explicit StandardInputReplaced(int fd) : saved_(::dup(0)) { ::dup2(fd, 0); }
  ~StandardInputReplaced() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  // A copy would restore the input twice and close saved_ twice.
  StandardInputReplaced(const StandardInputReplaced&) = delete;
  StandardInputReplaced& operator=(const StandardInputReplaced&) = delete;

 private:
  // Owned duplicate of the original standard input, closed by the destructor.
  int saved_;
};

TEST(Console, StandardHandlesAreDistinctAndOtherNumbersAreRefused) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  EXPECT_NE(input, nullptr);
  EXPECT_NE(input, GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE));
  SetLastError(0);
  EXPECT_EQ(GetStdHandle(7), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Console, AStreamThatIsNoTerminalHasNoConsoleMode) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    // The inner block puts the real input back before the pipe ends are closed.
    StandardInputReplaced replaced(ends[0]);
    // A marker value: a refused call must leave it as it was.
    DWORD mode = 0x1234;
    SetLastError(0);
    EXPECT_FALSE(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(mode, 0x1234u);
    EXPECT_FALSE(SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), ENABLE_LINE_INPUT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  // A null mode pointer is reported as a bad parameter, not as a bad handle like the pipe above.
  EXPECT_FALSE(GetConsoleMode(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(40)), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Console, EchoAndLineModesAreThoseOfTheTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    StandardInputReplaced replaced(slave);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(input, &mode));
    // A new pseudo-terminal starts with echo and line editing on, so both bits must show.
    EXPECT_EQ(mode & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT), ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);

    ASSERT_TRUE(SetConsoleMode(input, mode & ~ENABLE_ECHO_INPUT));
    termios state{};
    // Asks the terminal directly, which shows that the mode was applied and not merely remembered.
    // Only ECHO may be gone; ICANON, the counterpart of line input, has to survive.
    ASSERT_EQ(::tcgetattr(slave, &state), 0);
    EXPECT_EQ(state.c_lflag & ECHO, 0u);
    EXPECT_NE(state.c_lflag & ICANON, 0u);
    DWORD changed = 0;
    ASSERT_TRUE(GetConsoleMode(input, &changed));
    EXPECT_EQ(changed, mode & ~ENABLE_ECHO_INPUT);

    // Setting the first mode again must bring echo back.
    ASSERT_TRUE(SetConsoleMode(input, mode));
    ASSERT_EQ(::tcgetattr(slave, &state), 0);
    EXPECT_NE(state.c_lflag & ECHO, 0u);
  }
  ::close(slave);
  ::close(master);
}

}  // namespace
