#pragma once
// The password for `extinfo encrypt`, read from standard input and never from the command line,
// where other users of the machine could read it.

#include <cstddef>
#include <string>

namespace extinfo {

// The most password bytes taken (after the line end is removed).
inline constexpr std::size_t kMaxPasswordBytes = 64 * 1024;

enum class PasswordStatus { Read, Empty, TooLong, InvalidUtf8, ReadError };

// A text whose characters are wiped when it is destroyed.
class SecretText {
 public:
  SecretText() = default;
  ~SecretText();
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  std::u16string& Text() { return text_; }

 private:
  std::u16string text_;
};

// Overwrites memory so that the compiler cannot drop the stores as dead.
void WipeMemory(void* data, std::size_t bytes);

// Reads the password: on a terminal after a prompt on standard error with echo off, one line;
// otherwise everything up to the end of input. One trailing LF or CR LF is removed; the bytes
// must be UTF-8, and become UTF-16 in `password`. Every byte buffer is wiped.
PasswordStatus ReadPassword(SecretText& password);

// The message for a status other than Read.
const char* PasswordProblem(PasswordStatus status);

}  // namespace extinfo
