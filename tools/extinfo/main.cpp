// extinfo: asks the ExtensionInfo module about the installed extensions.

#include <cstdio>
#include <cstring>

#include "platform/Platform.h"

extern "C" const char* ExtensionInfoPlatformVersion();

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "demo") != 0) {
    std::fprintf(stderr, "usage: extinfo demo\n");
    return 2;
  }
  std::printf("ExtensionInfo platform %s\n", ExtensionInfoPlatformVersion());
  return 0;
}
