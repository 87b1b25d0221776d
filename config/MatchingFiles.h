#pragma once
// The file search behind the camera and driver folder listings.

#include "foundation/FileSystem.h"
#include "foundation/StringEx.h"

// Empties `paths`, then fills it with the full path of every file (not folder) under `folder`
// whose name contains `pattern` (case-sensitive), in directory order, descending into
// sub-folders when `recurse` is set. False for an empty folder text or when any folder of the
// search cannot be listed; `paths` then stays empty.
bool ListMatchingFiles(const TStringEx& folder, const WCHAR* pattern, bool recurse, TStringExList& paths);
