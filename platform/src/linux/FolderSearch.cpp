// Folder searches: FindFirstFileW, FindNextFileW and FindClose over POSIX folder listings, in
// the order NTFS lists a folder.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "FileAttributes.h"
#include "LastError.h"
#include "SystemObjects.h"
#include "platform/FileNames.h"
#include "platform/Files.h"

namespace platform_linux {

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
bool ComesBefore(const WCHAR* left, const WCHAR* right) {
  for (const WCHAR *a = left, *b = right;; ++a, ++b) {
    const WCHAR fa = FoldUpper(*a);
    const WCHAR fb = FoldUpper(*b);
    if (fa != fb) return fa < fb;
    if (*a == 0) break;
  }
  return std::char_traits<char16_t>::compare(left, right, std::char_traits<char16_t>::length(left) + 1) < 0;
}

// Whether `name` matches `pattern` (* any run of units, ? one unit), compared folded to upper
// case. "*.*" matches every name, as on Windows, where it predates names without a dot.
bool MatchesPattern(const std::u16string& pattern, const std::u16string& name) {
  if (pattern == u"*.*") return true;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::u16string::npos;  // the last * met, to retry from
  std::size_t retryName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starAt = p++;
      retryName = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || FoldUpper(pattern[p]) == FoldUpper(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::u16string::npos) {
      p = starAt + 1;
      n = ++retryName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// One finished listing, handed out an entry at a time.
using FoundEntries = std::vector<WIN32_FIND_DATAW, SystemAllocator<WIN32_FIND_DATAW>>;

class FolderSearch : public SystemObject {
 public:
  // The first entry has gone to FindFirstFileW already.
  explicit FolderSearch(FoundEntries&& found) : entries(std::move(found)), next(1) {}

  FoundEntries entries;
  std::size_t next;
};

// Name and attributes of one entry of the folder open as `folderFd`; false when the name does
// not fit the structure.
bool DescribeEntry(int folderFd, const dirent& entry, WIN32_FIND_DATAW& data) {
  data = WIN32_FIND_DATAW{};
  const std::u16string name = FileNameFromNative(entry.d_name);
  if (name.size() >= MAX_PATH) return false;
  std::copy(name.begin(), name.end(), data.cFileName);
  struct stat status {};
  // Links are followed, as the files behind them are what a search is after. An entry that
  // cannot be looked at keeps what the listing says of it. Looked up from the open folder, so
  // that the folder's own path is not walked again for every entry.
  if (::fstatat(folderFd, entry.d_name, &status, 0) == 0) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    FillAttributeData(status, attributes);
    data.dwFileAttributes = attributes.dwFileAttributes;
    data.ftCreationTime = attributes.ftCreationTime;
    data.ftLastAccessTime = attributes.ftLastAccessTime;
    data.ftLastWriteTime = attributes.ftLastWriteTime;
    data.nFileSizeHigh = attributes.nFileSizeHigh;
    data.nFileSizeLow = attributes.nFileSizeLow;
  } else {
    data.dwFileAttributes = entry.d_type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  }
  if (entry.d_type == DT_LNK) data.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return true;
}

WIN32_FIND_DATAW DotEntry(const char16_t* name) {
  WIN32_FIND_DATAW data{};
  data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  std::copy(name, name + std::char_traits<char16_t>::length(name), data.cFileName);
  return data;
}

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// Lists `folder` (ending in '/') in NTFS order, keeping the names that match `pattern`. False
// with the last error set when it cannot be opened or read.
template <class Entries>
bool ListFolder(const std::string& folder, const std::u16string& pattern, Entries& entries) {
  DirHandle dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) {
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    else SetLastErrorFromErrno();
    return false;
  }
  const int folderFd = ::dirfd(dir.get());
  std::vector<WIN32_FIND_DATAW> named;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) break;
      SetLastErrorFromErrno();
      return false;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    WIN32_FIND_DATAW data;
    if (!DescribeEntry(folderFd, *entry, data)) continue;
    if (MatchesPattern(pattern, data.cFileName)) named.push_back(data);
  }
  // The entries are large (a name of MAX_PATH units each): their places are sorted, and each
  // entry is copied once, into its place of the result.
  std::vector<std::uint32_t> order(named.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::sort(order.begin(), order.end(), [&named](std::uint32_t left, std::uint32_t right) {
    return ComesBefore(named[left].cFileName, named[right].cFileName);
  });
  entries.reserve(entries.size() + named.size() + 2);
  for (const char16_t* dot : {u".", u".."})
    if (MatchesPattern(pattern, dot)) entries.push_back(DotEntry(dot));
  for (const std::uint32_t index : order) entries.push_back(named[index]);
  return true;
}

// FindFirstFileW once its arguments are known to be there.
HANDLE FindFirst(LPCWSTR lpFileName, WIN32_FIND_DATAW& first) {
  // The last element is the pattern; what comes before it (up to and with the last '/') is the
  // folder, the current one when there is none. A backslash is an ordinary character here.
  const std::u16string path(lpFileName);
  const std::size_t slash = path.find_last_of(u'/');
  const std::u16string pattern = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::u16string::npos ? std::string("./") : FileNameToNative(path.substr(0, slash + 1));
  if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  FoundEntries entries;
  if (!ListFolder(folder, pattern, entries)) return INVALID_HANDLE_VALUE;
  if (entries.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  first = entries.front();
  HANDLE handle = AddSystemObject<FolderSearch>(std::move(entries));
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace

}  // namespace platform_linux

using namespace platform_linux;

extern "C" HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  return OrOutOfMemory(INVALID_HANDLE_VALUE, [&] { return FindFirst(lpFileName, *lpFindFileData); });
}

extern "C" BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  std::shared_ptr<FolderSearch> search = LookUp<FolderSearch>(hFindFile);
  if (!search) return FALSE;
  if (lpFindFileData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // One search is used by one thread at a time, as on Windows.
  if (search->next >= search->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *lpFindFileData = search->entries[search->next++];
  return TRUE;
}

// Only a search is closed here (a file handle is refused); CloseHandle closes a search too.
extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!LookUp<FolderSearch>(hFindFile)) return FALSE;
  if (RemoveKernelObject(hFindFile)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);  // closed by another thread in between
  return FALSE;
}
