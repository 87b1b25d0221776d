#pragma once
// File-system helpers over UTF-16 paths.
//
// Paths use '/' as the separator; everything that splits or tests a path accepts '\' too.
// Every name crosses to POSIX through the platform's reversible file-name conversion. None of
// these functions throws or reports an error code: failure is false or an empty string.

#include <list>

#include "foundation/StringEx.h"
#include "platform/Module.h"

using TStringExList = std::list<TStringEx>;

// An existing file or folder (a relative path is taken from the current folder).
bool PathExists(const TStringEx& path);
// False for an empty path.
bool IsDirectory(const TStringEx& path);
// Both halves are 0 first; false for a folder or a path that cannot be read.
bool QueryFileSize(const TStringEx& path, DWORD& low, DWORD& high);

// The file path of `module` (null: the executable), cut at 260 characters; with fullPath false
// only the text after the last separator. Empty when the module is unknown.
TStringEx ModuleFilePath(HMODULE module, bool fullPath);
// The path of the shared object (or executable) that contains the calling code, or only its
// file name when fullPath is false; empty when it cannot be found.
TStringEx ThisModuleFilePath(bool fullPath);
// FolderOfPath(ThisModuleFilePath(true)): the folder of the calling module, ending in '/'.
TStringEx ThisModuleFolder();

// The folder part of a path with its trailing separator ("" when there is none); there is no
// drive part on this platform.
TStringEx FolderOfPath(const TStringEx& path);
// The file-name part, with its extension (from the last dot, dot included) when asked.
TStringEx FileNameOfPath(const TStringEx& path, bool withExtension);

// Every entry under `folder` whose name contains `pattern` (case-sensitive substring),
// "." and ".." included, each folder in NTFS order ("." and ".." first, then by upper-case
// folded name), a sub-folder's entries right after the entries met before it. Recursion
// follows links to folders but never enters a folder it is already inside. When any folder
// of the search cannot be listed the result is false and `results` stays empty. With
// `TFoundEntries::FilesOnly` the entries the listing tells are folders (or links to folders)
// are left out, "." and ".." among them.
enum class TFoundEntries { All, FilesOnly };
bool FindFiles(const TStringEx& folder, const TStringEx& pattern, bool recurse, TStringExList& results,
               TFoundEntries kept = TFoundEntries::All);

// A file name made safe: the characters ? " / \ < > * | : ' and blanks removed, leading and
// trailing dots removed, a reserved device name (CON, PRN, AUX, NUL, CLOCK$, COM1-COM9,
// LPT1-LPT9, any case) made empty.
TStringEx CleanFileName(const TStringEx& name);
bool IsReservedDeviceName(const TStringEx& name);
bool IsInvalidFileNameChar(WCHAR ch);

// Creates `folder` and every missing parent; true when the folder exists afterwards.
bool CreateFolderTree(const TStringEx& folder);
