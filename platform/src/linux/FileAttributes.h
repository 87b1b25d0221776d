#pragma once
// Win32 attributes of a POSIX file status, shared by the file and the folder-search functions.

#include <sys/stat.h>

#include "platform/Files.h"

namespace platform_linux {

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_ARCHIVE otherwise; READONLY as well
// when nobody may write it.
DWORD AttributesOf(const struct stat& status);
// Attributes, times and size (0 for a folder).
void FillAttributeData(const struct stat& status, WIN32_FILE_ATTRIBUTE_DATA& data);

}  // namespace platform_linux
