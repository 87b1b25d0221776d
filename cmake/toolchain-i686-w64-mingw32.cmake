# The 32-bit Windows build with Debian's mingw-w64: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.
#
# The compilers, search root and linked-in runtime of both Windows builds (MingwToolchain.cmake);
# SSE2 arithmetic, so that floating-point results match the 64-bit Linux build's. Programs built
# here run under Wine (the emulator that ctest uses for the tests).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(EXTINFO_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
