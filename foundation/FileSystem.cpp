#include "foundation/FileSystem.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileNames.h"
#include "platform/Module.h"

namespace {

// The file name of a UTF-16 path as the bytes POSIX takes, through the platform's reversible
// conversion.
std::string NativePath(const TStringEx& path) {
  return FileNameToNative(std::u16string_view(path.c_str(), static_cast<std::size_t>(path.GetLength())));
}

TStringEx FromNativeName(const char* name) {
  const std::u16string wide = FileNameFromNative(name);
  return TStringEx(wide.c_str(), static_cast<int>(wide.size()));
}

bool StatPath(const TStringEx& path, struct stat& info) {
  if (path.IsEmpty()) return false;
  return ::stat(NativePath(path).c_str(), &info) == 0;
}

bool IsSeparator(WCHAR ch) { return ch == u'/' || ch == u'\\'; }

// Index just past the last separator, 0 when there is none.
int FileNamePartStart(const WCHAR* text, int length) {
  for (int i = length; i > 0; --i)
    if (IsSeparator(text[i - 1])) return i;
  return 0;
}

}  // namespace

bool PathExists(const TStringEx& path) {
  struct stat info {};
  return StatPath(path, info);
}

bool IsDirectory(const TStringEx& path) {
  struct stat info {};
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool QueryFileSize(const TStringEx& path, DWORD& low, DWORD& high) {
  low = 0;
  high = 0;
  struct stat info {};
  if (!StatPath(path, info) || S_ISDIR(info.st_mode)) return false;
  const auto size = static_cast<ULONGLONG>(info.st_size);
  low = static_cast<DWORD>(size & 0xFFFFFFFFu);
  high = static_cast<DWORD>(size >> 32);
  return true;
}

// --- this module ----------------------------------------------------------------------------

namespace {

// An address inside the image that links this library. It has internal linkage, so it can
// never be resolved to another module's copy of the library.
const char kModuleAnchor = 0;

}  // namespace

TStringEx ModuleFilePath(HMODULE module, bool fullPath) {
  // Longer module paths are cut, as the system's fixed path array does.
  WCHAR path[261] = {};
  const DWORD written = GetModuleFileNameW(module, path, 261);
  if (written == 0) return TStringEx();
  TStringEx full(path, static_cast<int>(written));
  if (fullPath) return full;
  // The text after the last backslash; a slash separates as well on this platform.
  const int nameStart = FileNamePartStart(full.c_str(), full.GetLength());
  return TStringEx(full.c_str() + nameStart);
}

TStringEx ThisModuleFilePath(bool fullPath) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&kModuleAnchor), &module))
    return TStringEx();
  return ModuleFilePath(module, fullPath);
}

TStringEx ThisModuleFolder() { return FolderOfPath(ThisModuleFilePath(true)); }

// --- splitting ------------------------------------------------------------------------------

TStringEx FolderOfPath(const TStringEx& path) {
  if (path.IsEmpty()) return TStringEx();
  const int folderEnd = FileNamePartStart(path.c_str(), path.GetLength());
  return TStringEx(path.c_str(), folderEnd);
}

TStringEx FileNameOfPath(const TStringEx& path, bool withExtension) {
  if (path.IsEmpty()) return TStringEx();
  const WCHAR* text = path.c_str();
  const int length = path.GetLength();
  const int nameStart = FileNamePartStart(text, length);
  if (withExtension) return TStringEx(text + nameStart, length - nameStart);
  // The extension runs from the last dot of the name part to its end.
  int extensionStart = length;
  for (int i = length - 1; i >= nameStart; --i) {
    if (text[i] != u'.') continue;
    extensionStart = i;
    break;
  }
  return TStringEx(text + nameStart, extensionStart - nameStart);
}

// --- search ---------------------------------------------------------------------------------

namespace {

// NTFS compares names by folding each code unit to upper case with its own table; this is
// the same folding for the scripts a product or driver name uses (Latin, Greek, Cyrillic).
WCHAR FoldUpper(WCHAR ch) {
  if (ch < 0x80) return (ch >= u'a' && ch <= u'z') ? static_cast<WCHAR>(ch - 0x20) : ch;
  if (ch >= 0x00E0 && ch <= 0x00FE && ch != 0x00F7) return static_cast<WCHAR>(ch - 0x20);
  if (ch == 0x00FF) return 0x0178;
  if (ch >= 0x0100 && ch <= 0x017F) {
    // Pairs of upper then lower case, except the runs 0x139-0x148 and 0x179-0x17E, whose
    // pairs start on an odd code, and the few that have no pair.
    const bool oddPairs = (ch >= 0x0139 && ch <= 0x0148) || (ch >= 0x0179 && ch <= 0x017E);
    if (ch == 0x0130 || ch == 0x0131 || ch == 0x0138 || ch == 0x0149 || ch == 0x017F) return ch;
    const bool isLower = oddPairs ? (ch % 2 == 0) : (ch % 2 == 1);
    return isLower ? static_cast<WCHAR>(ch - 1) : ch;
  }
  // Greek small letters with tonos fold to their capitals at 0x0386..0x038F.
  if (ch == 0x03AC) return 0x0386;
  if (ch >= 0x03AD && ch <= 0x03AF) return static_cast<WCHAR>(ch - 0x25);
  if (ch == 0x03CC) return 0x038C;
  if (ch == 0x03CD || ch == 0x03CE) return static_cast<WCHAR>(ch - 0x3F);
  if (ch >= 0x03B1 && ch <= 0x03CB && ch != 0x03C2) return static_cast<WCHAR>(ch - 0x20);
  if (ch == 0x03C2) return 0x03A3;
  if (ch >= 0x0430 && ch <= 0x044F) return static_cast<WCHAR>(ch - 0x20);
  if (ch >= 0x0450 && ch <= 0x045F) return static_cast<WCHAR>(ch - 0x50);
  // The rest of Cyrillic: pairs of upper then lower case, except 0x04C1..0x04CE, whose pairs
  // start on an odd code.
  if ((ch >= 0x0460 && ch <= 0x0481) || (ch >= 0x048A && ch <= 0x04BF) || (ch >= 0x04D0 && ch <= 0x04FF))
    return ch % 2 == 1 ? static_cast<WCHAR>(ch - 1) : ch;
  if (ch >= 0x04C1 && ch <= 0x04CE) return ch % 2 == 0 ? static_cast<WCHAR>(ch - 1) : ch;
  return ch;
}

// Directory order: by upper-case folded code units; names equal that way (possible on a
// case-sensitive file system) by their own code units, so the order is total.
bool ComesBefore(const TStringEx& left, const TStringEx& right) {
  const WCHAR* a = left.c_str();
  const WCHAR* b = right.c_str();
  for (;; ++a, ++b) {
    const WCHAR fa = FoldUpper(*a);
    const WCHAR fb = FoldUpper(*b);
    if (fa != fb) return fa < fb;
    if (*a == 0) break;
  }
  return left.Compare(right.c_str()) < 0;
}

struct FolderIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderIdentity&) const = default;
};

// One name of a listing, and whether the listing itself says it is a folder (a link or an
// entry of unknown type says nothing).
struct FolderEntry {
  TStringEx name;
  bool listedAsFolder = false;
};

// One folder being searched: its path (ending with a separator), its sorted entries and the
// next one to look at.
struct FolderFrame {
  TStringEx path;
  FolderIdentity identity;
  std::vector<FolderEntry> names;
  std::size_t next = 0;
};

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// Lists `folder` in directory order, "." and ".." first. False when it cannot be opened or read.
bool ListFolder(const TStringEx& folder, std::vector<FolderEntry>& names, FolderIdentity& identity) {
  names.clear();
  const std::string native = NativePath(folder);
  DirHandle dir(::opendir(native.c_str()), &::closedir);
  if (!dir) return false;
  struct stat info {};
  if (::fstat(::dirfd(dir.get()), &info) != 0) return false;
  identity = {info.st_dev, info.st_ino};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return false;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back({FromNativeName(entry->d_name), entry->d_type == DT_DIR});
  }
  std::sort(names.begin(), names.end(),
            [](const FolderEntry& left, const FolderEntry& right) { return ComesBefore(left.name, right.name); });
  names.insert(names.begin(), {FolderEntry{TStringEx(u"."), true}, FolderEntry{TStringEx(u".."), true}});
  return true;
}

bool IsDotEntry(const TStringEx& name) { return name == u"." || name == u".."; }

}  // namespace

bool FindFiles(const TStringEx& folder, const TStringEx& pattern, bool recurse, TStringExList& results) {
  results.clear();
  if (folder.IsEmpty()) return false;

  TStringExList found;
  // The folders being searched, outermost first: a depth-first walk with an explicit stack,
  // so that a deep tree costs heap, not stack.
  std::vector<FolderFrame> stack;
  stack.emplace_back();
  stack.back().path = TStringEx::AddTrailingSeparator(folder);
  if (!ListFolder(stack.back().path, stack.back().names, stack.back().identity)) return false;

  while (!stack.empty()) {
    FolderFrame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    const FolderEntry& entry = frame.names[frame.next++];
    const TStringEx& name = entry.name;
    TStringEx entryPath = frame.path;
    entryPath += name;
    if (name.Find(pattern.c_str(), 0) != -1) found.push_back(entryPath);
    if (!recurse || IsDotEntry(name)) continue;

    // Links to folders are followed (stat, not lstat). A folder of the listing that cannot
    // even be looked at (its parent lets names be read but not reached) cannot be searched.
    struct stat info {};
    if (::stat(NativePath(entryPath).c_str(), &info) != 0) {
      if (entry.listedAsFolder) return false;
      continue;
    }
    if (!S_ISDIR(info.st_mode)) continue;
    const FolderIdentity identity{info.st_dev, info.st_ino};
    const bool alreadyInside = std::any_of(stack.begin(), stack.end(),
                                           [&identity](const FolderFrame& open) { return open.identity == identity; });
    if (alreadyInside) continue;

    FolderFrame nested;
    // Always one separator after the name: a name here may itself end in a backslash, which
    // is an ordinary character of a POSIX file name.
    nested.path = entryPath;
    nested.path += u"/";
    // One folder that cannot be listed fails the whole search.
    if (!ListFolder(nested.path, nested.names, nested.identity)) return false;
    stack.push_back(std::move(nested));
  }

  results = std::move(found);
  return true;
}

// --- file names -----------------------------------------------------------------------------

bool IsInvalidFileNameChar(WCHAR ch) {
  switch (ch) {
    case u'?':
    case u'"':
    case u'/':
    case u'\\':
    case u'<':
    case u'>':
    case u'*':
    case u'|':
    case u':':
    case u'\'':
    case u' ':
      return true;
    default:
      return false;
  }
}

bool IsReservedDeviceName(const TStringEx& name) {
  static const WCHAR* const kReserved[] = {
      u"CON",  u"PRN",  u"AUX",  u"NUL",  u"CLOCK$", u"COM1", u"COM2", u"COM3", u"COM4", u"COM5", u"COM6",
      u"COM7", u"COM8", u"COM9", u"LPT1", u"LPT2",   u"LPT3", u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8",
      u"LPT9"};
  if (name.IsEmpty()) return false;
  return std::any_of(std::begin(kReserved), std::end(kReserved),
                     [&name](const WCHAR* reserved) { return name.CompareNoCase(reserved) == 0; });
}

TStringEx CleanFileName(const TStringEx& name) {
  if (name.IsEmpty()) return TStringEx();
  std::u16string kept;
  for (const WCHAR* p = name.c_str(); *p != 0; ++p)
    if (!IsInvalidFileNameChar(*p)) kept.push_back(*p);
  const std::size_t first = kept.find_first_not_of(u'.');
  if (first == std::u16string::npos) return TStringEx();
  const std::size_t last = kept.find_last_not_of(u'.');
  TStringEx cleaned(kept.c_str() + first, static_cast<int>(last - first + 1));
  if (IsReservedDeviceName(cleaned)) return TStringEx();
  return cleaned;
}

bool CreateFolderTree(const TStringEx& folder) {
  if (folder.IsEmpty()) return false;
  // Both separators split a file path; the folders are made with the platform's.
  TStringEx normalized(folder);
  normalized.ReplaceChar(u'\\', u'/');
  const WCHAR* text = normalized.c_str();
  const int length = normalized.GetLength();
  // Each prefix that ends before a separator is a folder to make, outermost first.
  for (int i = 1; i <= length; ++i) {
    if (i < length && text[i] != u'/') continue;
    if (text[i - 1] == u'/') continue;
    const std::string native = NativePath(TStringEx(text, i));
    if (::mkdir(native.c_str(), 0777) == 0) continue;
    if (errno != EEXIST) return false;
  }
  return IsDirectory(normalized);
}
