#include "manager/KeyFileAccess.h"

#include "platform/TrustedFiles.h"

HANDLE OpenKeyFile(const TStringEx& path) { return OpenTrustedFileW(path.c_str()); }
