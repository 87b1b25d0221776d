# What the Windows build (cmake/toolchain-i686-w64-mingw32.cmake) takes from the host, which has
# no mingw-w64 packages of them: GoogleTest built from the sources Debian's googletest package
# installs, and the header-only CLI11 and nlohmann-json of the host's packages.
#
# The cross build's find_package looks only inside the mingw tree, and the host's include folder
# must not join the include path (it would bring the Linux system headers), so the two libraries'
# own header folders are staged into the build tree and given as imported targets of the names
# find_package gives on Linux.
enable_language(RC)

if(EXTINFO_BUILD_TESTS)
  set(EXTINFO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # (GoogleTest defines GTest::gtest and GTest::gmock itself.)
  add_subdirectory(${EXTINFO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

set(EXTINFO_HOST_HEADER_DIR /usr/include CACHE PATH "Where the host's CLI11 (CLI/) and nlohmann-json (nlohmann/) headers are")
set(EXTINFO_STAGED_HEADER_DIR ${CMAKE_BINARY_DIR}/staged-include)
foreach(package_target IN ITEMS "CLI11::CLI11=CLI/CLI.hpp" "nlohmann_json::nlohmann_json=nlohmann/json.hpp")
  string(REPLACE "=" ";" package_target ${package_target})
  list(GET package_target 0 target_name)
  list(GET package_target 1 header)
  get_filename_component(folder ${header} DIRECTORY)
  if(NOT EXISTS ${EXTINFO_HOST_HEADER_DIR}/${header})
    message(FATAL_ERROR "${EXTINFO_HOST_HEADER_DIR}/${header} is missing (scripts/install-deps.sh windows installs it)")
  endif()
  file(COPY ${EXTINFO_HOST_HEADER_DIR}/${folder} DESTINATION ${EXTINFO_STAGED_HEADER_DIR})
  add_library(${target_name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target_name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${EXTINFO_STAGED_HEADER_DIR})
endforeach()
