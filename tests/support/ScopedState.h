#pragma once
// Guards for process and thread state a test case changes: each takes the state it is given
// and puts the earlier state back when the case's scope ends, on every path out of it (a
// failed ASSERT returns early), so that later cases of the same process start as if first.

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace extinfo::test {

// The calling thread's locale (SetThreadLocale).
class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(LCID locale) : before_(GetThreadLocale()) {
    EXPECT_EQ(SetThreadLocale(locale), TRUE) << "thread locale " << locale;
  }
  ~ScopedThreadLocale() { SetThreadLocale(before_); }
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

 private:
  LCID before_;
};

// The process's working folder.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder) {
    char current[4096];
    if (::getcwd(current, sizeof current) != nullptr) before_ = current;
    EXPECT_EQ(::chdir(folder.c_str()), 0) << folder;
  }
  ~ScopedWorkingFolder() {
    if (!before_.empty()) (void)::chdir(before_.c_str());
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::string before_;
};

// The permission bits of a file or folder.
class ScopedFileMode {
 public:
  ScopedFileMode(const std::string& path, mode_t mode) : path_(path) {
    struct stat status {};
    valid_ = ::stat(path.c_str(), &status) == 0;
    EXPECT_TRUE(valid_) << path;
    before_ = status.st_mode & 07777;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  ~ScopedFileMode() {
    if (valid_) (void)::chmod(path_.c_str(), before_);
  }
  ScopedFileMode(const ScopedFileMode&) = delete;
  ScopedFileMode& operator=(const ScopedFileMode&) = delete;

 private:
  std::string path_;
  mode_t before_ = 0;
  bool valid_ = false;
};

// The process's C library category LC_NUMERIC (the decimal separator of number parsing and
// printing). `available` is false when the locale is not installed; the category is then left.
class ScopedNumericLocale {
 public:
  explicit ScopedNumericLocale(const char* name) {
    if (const char* current = std::setlocale(LC_NUMERIC, nullptr); current != nullptr) before_ = current;
    available_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, before_.c_str()); }
  ScopedNumericLocale(const ScopedNumericLocale&) = delete;
  ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

  bool available() const { return available_; }

 private:
  std::string before_ = "C";
  bool available_ = false;
};

// A locale whose decimal separator is a comma, by the name the C runtime of the build knows it.
#if defined(_WIN32)
inline constexpr const char* kDecimalCommaLocale = "German_Germany.1252";
#else
inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";
#endif

// The reason for skipping a case whose prerequisite `what` is missing. The project's scripts
// install every prerequisite, so under CI (EXTINFO_CI set) the case fails as well:
//   if (!german.available()) GTEST_SKIP() << MissingPrerequisite("the locale de_DE.UTF-8");
inline std::string MissingPrerequisite(const std::string& what) {
  if (std::getenv("EXTINFO_CI") != nullptr)
    ADD_FAILURE() << what << " is missing, though scripts/install-deps.sh installs it";
  return what + " is not installed";
}

}  // namespace extinfo::test
