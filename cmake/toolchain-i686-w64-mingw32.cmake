# The 32-bit Windows build with Debian's mingw-w64: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.
#
# The -posix compilers, because the win32 thread model has no std::mutex or std::thread; SSE2
# arithmetic, so that floating-point results match the 64-bit Linux build's; the C++ runtime
# linked in, so that the binaries import only system DLLs. Programs built here run under Wine
# (the emulator that ctest uses for the tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(EXTINFO_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${EXTINFO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EXTINFO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${EXTINFO_MINGW_TRIPLET}-windres)
set(EXTINFO_WIDL ${EXTINFO_MINGW_TRIPLET}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${EXTINFO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# The GCC runtime, the C++ library and winpthread are linked in, never imported.
set(EXTINFO_STATIC_RUNTIME "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${EXTINFO_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${EXTINFO_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${EXTINFO_STATIC_RUNTIME}")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
