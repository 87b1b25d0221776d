#include "foundation/FileSystem.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/Module.h"

namespace {

bool QueryAttributes(const TStringEx& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (path.IsEmpty()) return false;
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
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
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return QueryAttributes(path, data);
}

bool IsDirectory(const TStringEx& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return QueryAttributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool QueryFileSize(const TStringEx& path, DWORD& low, DWORD& high) {
  low = 0;
  high = 0;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!QueryAttributes(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  low = data.nFileSizeLow;
  high = data.nFileSizeHigh;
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

// A folder's identity on its volume, so that a search sees when a link leads back into a
// folder it is already inside.
struct FolderIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// One name of a listing, and whether the listing says it is a folder (or a link to one).
struct FolderEntry {
  TStringEx name;
  bool isFolder = false;
};

// One folder being searched: its path (ending with a separator), its entries in the order the
// system lists them and the next one to look at.
struct FolderFrame {
  TStringEx path;
  FolderIdentity identity;
  std::vector<FolderEntry> names;
  std::size_t next = 0;
};

bool IdentifyFolder(const TStringEx& folder, FolderIdentity& identity) {
  UniqueFileHandle handle(CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return false;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// Lists `folder` (ending with a separator) as the system orders it, "." and ".." first where
// the folder has them. False when it cannot be opened or read.
bool ListFolder(const TStringEx& folder, std::vector<FolderEntry>& names) {
  names.clear();
  TStringEx pattern(folder);
  pattern += u"*";
  WIN32_FIND_DATAW data{};
  UniqueFindHandle search(FindFirstFileW(pattern.c_str(), &data));
  // A drive's root lists no "." or "..", so an empty one has nothing at all.
  if (!search) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    names.push_back({TStringEx(data.cFileName), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search.get(), &data));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

bool IsDotEntry(const TStringEx& name) { return name == u"." || name == u".."; }

}  // namespace

bool FindFiles(const TStringEx& folder, const TStringEx& pattern, bool recurse, TStringExList& results,
               TFoundEntries kept) {
  results.clear();
  if (folder.IsEmpty()) return false;

  TStringExList found;
  // The folders being searched, outermost first: a depth-first walk with an explicit stack,
  // so that a deep tree costs heap, not stack.
  std::vector<FolderFrame> stack;
  stack.emplace_back();
  stack.back().path = TStringEx::AddTrailingSeparator(folder);
  if (!IdentifyFolder(stack.back().path, stack.back().identity)) return false;
  if (!ListFolder(stack.back().path, stack.back().names)) return false;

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
    const bool keptKind = kept == TFoundEntries::All || !entry.isFolder;
    if (keptKind && name.Find(pattern.c_str(), 0) != -1) found.push_back(entryPath);
    if (!recurse || IsDotEntry(name) || !entry.isFolder) continue;

    // Links to folders are followed. A folder of the listing that cannot even be looked at
    // (its parent lets names be read but not reached) cannot be searched.
    FolderIdentity identity;
    if (!IdentifyFolder(entryPath, identity)) return false;
    const bool alreadyInside = std::any_of(stack.begin(), stack.end(),
                                           [&identity](const FolderFrame& open) { return open.identity == identity; });
    if (alreadyInside) continue;

    FolderFrame nested;
    // Always one separator after the name: a name here may itself end in a backslash, which
    // is an ordinary character of a POSIX file name.
    nested.path = entryPath;
    nested.path += kPathSeparator;
    nested.identity = identity;
    // One folder that cannot be listed fails the whole search.
    if (!ListFolder(nested.path, nested.names)) return false;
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
    if (CreateDirectoryW(TStringEx(text, i).c_str(), nullptr)) continue;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return IsDirectory(normalized);
}
