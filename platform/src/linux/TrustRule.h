#pragma once
// The one rule by which the platform trusts a file or folder that holds what others must not
// change (the registry store, key files), as OpenSSH treats a key file: owned by the effective
// user or by root, and writable by neither group nor others.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform_linux {

// The folder that holds `path`, whose trust the rule asks too: "/" for a name in the root
// folder, or for a name without any folder part.
inline std::string HoldingFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

inline bool IsTrustedByOwnerAndMode(const struct stat& info) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace platform_linux
