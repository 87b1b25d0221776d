#pragma once
// The one rule by which the platform trusts a file or folder that holds what others must not
// change (the registry store, key files), as OpenSSH treats a key file: owned by the effective
// user or by root, and writable by neither group nor others.

#include <sys/stat.h>
#include <unistd.h>

namespace platform_linux {

inline bool IsTrustedByOwnerAndMode(const struct stat& info) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace platform_linux
