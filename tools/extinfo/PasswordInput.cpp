#include "PasswordInput.h"

#include <cstdio>
#include <vector>

#include <ExtensionInfo.h>

#include "Text.h"

namespace extinfo {

void WipeMemory(void* data, std::size_t bytes) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (bytes-- > 0) *p++ = 0;
}

SecretText::~SecretText() { WipeMemory(text_.data(), text_.capacity() * sizeof(char16_t)); }

namespace {

// Byte storage that is wiped before it is released; it never grows past its first reservation,
// so no copy of the secret is left behind by a reallocation.
class SecretBytes {
 public:
  explicit SecretBytes(std::size_t capacity) : bytes_(capacity) {}
  ~SecretBytes() { WipeMemory(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  bool Push(char c) {
    if (size_ == bytes_.size()) return false;
    bytes_[size_++] = c;
    return true;
  }
  void DropLast() { bytes_[--size_] = 0; }
  std::size_t Size() const { return size_; }
  char Back() const { return bytes_[size_ - 1]; }
  const char* Data() const { return bytes_.data(); }

 private:
  std::vector<char> bytes_;
  std::size_t size_ = 0;
};

// Echo off on the terminal for the lifetime of the object, the previous mode restored after.
class EchoOff {
 public:
  explicit EchoOff(HANDLE input) : input_(input) {
    if (GetConsoleMode(input_, &mode_)) restore_ = SetConsoleMode(input_, mode_ & ~ENABLE_ECHO_INPUT) != FALSE;
  }
  ~EchoOff() {
    if (restore_) SetConsoleMode(input_, mode_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE input_;
  DWORD mode_ = 0;
  bool restore_ = false;
};

// GetConsoleMode answers only for a terminal (and fails for an invalid handle).
bool IsTerminal(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != FALSE;
}

// One line typed on the terminal, its line end included, into `bytes` (UTF-8); false when the
// terminal could not be read.
#if defined(_WIN32)
// A console window gives its bytes in its input code page, which need not be UTF-8 (and loses
// what is not ASCII when it is set to UTF-8): the line is read as the UTF-16 the console holds
// and taken as UTF-8, as every other input is.
bool ReadTerminalLine(HANDLE input, SecretBytes& bytes, bool& tooLong) {
  WCHAR units[2] = {};
  DWORD held = 0;
  bool ok = true;
  for (;;) {
    WCHAR unit = 0;
    DWORD read = 0;
    if (!ReadConsoleW(input, &unit, 1, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    units[held++] = unit;
    if (held == 1 && unit >= 0xD800 && unit <= 0xDBFF) continue;  // the low half of the pair follows
    char utf8[8];
    const int length = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(held), utf8, sizeof utf8, nullptr, nullptr);
    held = 0;
    for (int k = 0; k < length; ++k)
      if (!bytes.Push(utf8[k])) tooLong = true;
    WipeMemory(utf8, sizeof utf8);
    if (unit == u'\n') break;
  }
  WipeMemory(units, sizeof units);
  return ok;
}

// Everything up to the end of input, byte for byte: the runtime's text mode would turn every
// CR LF into LF and end the input at a Ctrl+Z byte, so the handle is read directly.
bool ReadAllInput(HANDLE input, SecretBytes& bytes, bool& tooLong) {
  char chunk[4096];
  bool ok = true;
  while (!tooLong) {
    DWORD read = 0;
    if (!ReadFile(input, chunk, sizeof chunk, &read, nullptr)) {
      ok = GetLastError() == ERROR_BROKEN_PIPE;  // the writer closed the pipe: the end of input
      break;
    }
    if (read == 0) break;
    for (DWORD k = 0; k < read && !tooLong; ++k)
      if (!bytes.Push(chunk[k])) tooLong = true;
  }
  WipeMemory(chunk, sizeof chunk);
  return ok;
}
#else
bool ReadAllInput(HANDLE, SecretBytes& bytes, bool& tooLong) {
  for (int c = std::fgetc(stdin); c != EOF; c = std::fgetc(stdin)) {
    if (!bytes.Push(static_cast<char>(c))) {
      tooLong = true;
      break;
    }
  }
  return !std::ferror(stdin);
}

bool ReadTerminalLine(HANDLE, SecretBytes& bytes, bool& tooLong) {
  for (int c = std::fgetc(stdin); c != EOF; c = std::fgetc(stdin)) {
    if (!bytes.Push(static_cast<char>(c))) tooLong = true;
    if (c == '\n') break;
  }
  return !std::ferror(stdin);
}
#endif

}  // namespace

PasswordStatus ReadPassword(SecretText& password) {
  // A buffer of the C runtime would keep a copy of the password that nothing wipes: standard
  // input is read unbuffered (only the Linux build reads it through the runtime).
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  // Room for the largest password, its CR LF and one byte more that tells a longer input.
  SecretBytes bytes(kMaxPasswordBytes + 3);
  bool tooLong = false;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (IsTerminal(input)) {
    bool read = false;
    {
      // Echo goes off before the prompt shows, so that nothing typed after the prompt is echoed.
      EchoOff echoOff(input);
      std::fputs("Password: ", stderr);
      std::fflush(stderr);
      read = ReadTerminalLine(input, bytes, tooLong);
    }
    std::fputc('\n', stderr);  // the line end the terminal did not echo
    if (!read) return PasswordStatus::ReadError;
  } else if (!ReadAllInput(input, bytes, tooLong)) {
    return PasswordStatus::ReadError;
  }
  if (tooLong) return PasswordStatus::TooLong;
  if (bytes.Size() > 0 && bytes.Back() == '\n') {
    bytes.DropLast();
    if (bytes.Size() > 0 && bytes.Back() == '\r') bytes.DropLast();
  }
  if (bytes.Size() == 0) return PasswordStatus::Empty;
  if (bytes.Size() > kMaxPasswordBytes) return PasswordStatus::TooLong;
  std::u16string& text = password.Text();
  text.reserve(bytes.Size());  // UTF-16 never needs more units than UTF-8 has bytes
  if (!Utf16FromUtf8(std::string_view(bytes.Data(), bytes.Size()), text)) return PasswordStatus::InvalidUtf8;
  return PasswordStatus::Read;
}

const char* PasswordProblem(PasswordStatus status) {
  switch (status) {
    case PasswordStatus::Read: return "";
    case PasswordStatus::Empty: return "no password on standard input";
    case PasswordStatus::TooLong: return "the password is longer than 64 KiB";
    case PasswordStatus::InvalidUtf8: return "the password is not valid UTF-8";
    case PasswordStatus::ReadError: return "cannot read the password from standard input";
  }
  return "";
}

}  // namespace extinfo
