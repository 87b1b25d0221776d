#include "config/MatchingFiles.h"

bool ListMatchingFiles(const TStringEx& folder, const WCHAR* pattern, bool recurse, TStringExList& paths) {
  paths.clear();
  if (folder.IsEmpty()) return false;
  if (!FindFiles(folder, pattern, recurse, paths)) return false;
  // The search also lists folders whose names contain the pattern; they are no documents.
  paths.remove_if([](const TStringEx& path) { return IsDirectory(path); });
  return true;
}
