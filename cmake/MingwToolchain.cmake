# What both Windows toolchains share, for the EXTINFO_MINGW_TRIPLET that the including toolchain
# file sets: Debian's -posix compilers (the win32 thread model has no std::mutex or std::thread),
# the target's own search root, and the C++ runtime linked in, so that the binaries import only
# system DLLs.
set(CMAKE_SYSTEM_NAME Windows)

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
