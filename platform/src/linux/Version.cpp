// The version of the platform library, the product's version.

#include "platform/Types.h"

extern "C" EXTINFO_EXPORT const char* ExtensionInfoPlatformVersion() { return "5.7.529.12"; }
