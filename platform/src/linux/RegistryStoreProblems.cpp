/*
 * Explains in plain sentences why the registry store cannot serve or would be refused by
 * activation, without opening a connection. RegistryStoreProblems resolves the location, sorts
 * what stat finds there into missing, folder, other non-file or regular file, and passes the file,
 * its side files and its folder to CheckOwnerAndMode. The messages gather as native strings in one
 * list and become UTF-16 at the end; an empty result means that none of these checks objected.
 */
#include "platform/RegistryStoreProblems.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "RegistryStore.h"
#include "TrustRule.h"
#include "platform/FileNames.h"

namespace {

// Falls back to the form "uid 1234" when the id has no account or its record does not fit the
// buffer, so a message can still name the owner. The name is copied out before the buffer it
// points into goes away.
std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

// Masks off the file type but keeps set-uid, set-gid and sticky: st_mode 0100664 gives "0664",
// 0041777 gives "1777".
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The owner and write-bit rule activation applies to the store file, its side files and its
// folder (the store's own trust check): owned by this user or root, writable by nobody else.
// `what` names the item ("the store file /x/registry.db").
void CheckOwnerAndMode(const struct stat& info, const std::string& what, const std::string& path, bool folder,
                       std::vector<std::string>& problems) {
  if (platform_linux::IsTrustedByOwnerAndMode(info)) return;
  // Which half of the rule it breaks, in words.
  const uid_t self = ::geteuid();
  const std::string owner = UserName(info.st_uid);
  // Does not return: an item with a foreign owner and open write bits yields two problems.
  if (info.st_uid != self && info.st_uid != 0)
    problems.push_back(what + " belongs to " + owner + ", not to you (" + UserName(self) +
                       ") or root: activation trusts a store only of its own user or root (move it, or chown it)");
  const bool group = (info.st_mode & S_IWGRP) != 0;
  const bool others = (info.st_mode & S_IWOTH) != 0;
  if (!group && !others) return;
  const std::string whom = group && others ? "its group and others" : group ? "its group" : "others";
  std::string fix = folder ? "keep the store in a folder that only its owner may write (mode 0755 or 0700), e.g. "
                             "BREVANTA_REGISTRY=$HOME/.local/state/brevanta/registry.db"
                           : "chmod go-w '" + path + "' (a store file needs mode 0644 or 0600)";
  // A sticky folder, such as one of mode 1777, gets only the advice to keep the store elsewhere;
  // one of mode 0775 is offered chmod first.
  if (folder && (info.st_mode & S_ISVTX) == 0) fix = "chmod go-w '" + path + "', or " + fix;
  problems.push_back(what + " (owner " + owner + ", mode " + Mode(info.st_mode) + ") may be written by " + whom +
                     ", so activation refuses the store (E_ACCESSDENIED): " + fix);
}

bool IsSqliteFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char header[16] = {};
  if (!file.read(header, sizeof header)) return false;
  // The literal has 15 characters, so the 16 bytes compared include its terminating NUL, which is
  // part of the file header.
  return std::memcmp(header, "SQLite format 3", 16) == 0;
}

}  // namespace

// Asks for the location directly, so no connection is opened; whether it is the default is of no
// interest here.
std::u16string RegistryStorePath() {
  bool isDefault = false;
  return FileNameFromNative(extinfo::platform::registry::ResolveStoreLocation(isDefault));
}

std::vector<std::u16string> RegistryStoreProblems() {
  bool isDefault = false;
  const std::string path = extinfo::platform::registry::ResolveStoreLocation(isDefault);
  std::vector<std::string> problems;
  const std::string named = isDefault ? "the registry store " : "BREVANTA_REGISTRY ";
  if (path.empty()) {
    problems.push_back("no registry store location: BREVANTA_REGISTRY, XDG_STATE_HOME and HOME are all unset");
  } else {
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // Kept in a flag because the folder check below needs the answer after info may have been
    // overwritten by the side files.
    const bool pathIsFolder = exists && S_ISDIR(info.st_mode);
    if (pathIsFolder) {
      problems.push_back(named + "names the folder " + path + ", not a store file: name a file in it, e.g. " + path +
                         (path.ends_with('/') ? "" : "/") + "registry.db");
    } else if (exists && !S_ISREG(info.st_mode)) {
      problems.push_back(named + "names " + path + ", which is not a regular file");
    } else if (exists) {
      // An empty file passes, since SQLite takes a zero-length file as a new database.
      if (info.st_size > 0 && !IsSqliteFile(path))
        problems.push_back(named + "names " + path +
                           ", which is not a registry store (not an SQLite database): point it at the store file, "
                           "or at a new file name for a new store");
      CheckOwnerAndMode(info, "the store file " + path, path, false, problems);
      for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = path + suffix;
        if (::stat(side.c_str(), &info) == 0) CheckOwnerAndMode(info, "the side file " + side, side, false, problems);
      }
    }
    // The folder of a store file (made or still to be made); a path that is a folder has none.
    const std::string folder = platform_linux::HoldingFolder(path);
    if (!pathIsFolder && path.find('/') != std::string::npos && ::stat(folder.c_str(), &info) == 0)
      CheckOwnerAndMode(info, "the store's folder " + folder, folder, true, problems);
  }
  std::vector<std::u16string> lines;
  for (const std::string& problem : problems) lines.push_back(FileNameFromNative(problem));
  return lines;
}
