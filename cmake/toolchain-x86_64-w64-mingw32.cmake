# The 64-bit Windows build with Debian's mingw-w64: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.
#
# The same choices as the 32-bit build (cmake/toolchain-i686-w64-mingw32.cmake): the -posix
# compilers, for std::mutex and std::thread; the C++ runtime linked in, so that the binaries
# import only system DLLs. x86-64 does its floating-point arithmetic in SSE2 already. Programs
# built here run under 64-bit Wine, in a win64 prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EXTINFO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EXTINFO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EXTINFO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${EXTINFO_MINGW_TRIPLET}-windres)
set(EXTINFO_WIDL ${EXTINFO_MINGW_TRIPLET}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${EXTINFO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime, the C++ library and winpthread are linked in, never imported.
set(EXTINFO_STATIC_RUNTIME "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${EXTINFO_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${EXTINFO_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${EXTINFO_STATIC_RUNTIME}")

# The 64-bit loader: Debian's "wine" command takes the 32-bit one whenever wine32 is installed.
find_program(EXTINFO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(EXTINFO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EXTINFO_WINE64})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
endif()
