#include "config/MatchingFiles.h"

bool ListMatchingFiles(const TStringEx& folder, const WCHAR* pattern, bool recurse, TStringExList& paths) {
  paths.clear();
  if (folder.IsEmpty()) return false;
  // Folders whose names contain the pattern are no documents. The listing already tells them,
  // so no file is looked at a second time.
  return FindFiles(folder, pattern, recurse, paths, TFoundEntries::FilesOnly);
}
