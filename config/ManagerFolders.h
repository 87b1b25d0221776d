#pragma once
// The install folders the extension manager reports, asked of it as any client would: an
// in-process ExtensionManager object is created through COM, asked, and released. The manager
// is never linked to; whichever class object is registered for CLSID_ExtensionManager answers.

#include "foundation/StringEx.h"

// IExtensionManager::GetCameraPath; empty when the object cannot be created or the call fails.
// Running out of memory is no missing folder: when creating the object or the call answers
// E_OUTOFMEMORY, std::bad_alloc is thrown, so that no list is silently left empty.
TStringEx QueryManagerCameraFolder();
// IExtensionManager::GetGenericPlusDriversPath; empty on any other failure, as above.
TStringEx QueryManagerGenericPlusDriversFolder();
