# The 64-bit Windows build with Debian's mingw-w64: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.
#
# The compilers, search root and linked-in runtime of both Windows builds (MingwToolchain.cmake).
# x86-64 does its floating-point arithmetic in SSE2 already. Programs built here run under
# 64-bit Wine, in a win64 prefix.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(EXTINFO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)

# The 64-bit loader: Debian's "wine" command takes the 32-bit one whenever wine32 is installed.
find_program(EXTINFO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(EXTINFO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EXTINFO_WINE64})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
endif()
