# The Windows build brings GoogleTest built from its sources with the cross compilers.
if(NOT TARGET GTest::gtest)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# extinfo_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [ENVIRONMENT <k=v...>])
#
# One GoogleTest binary; every test case runs in a process of its own (the manager reads its
# catalogue once per process, the registry location is read at first use), with a registry
# file of its own made by the shared test main.
function(extinfo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} extinfo_test_main GTest::gtest GTest::gmock)
  extinfo_warnings(${name})
  # The binaries named in EXTINFO_CONCURRENCY_TESTS (tests/CMakeLists.txt) are the ones the
  # thread build runs. (An empty property value would swallow the next name: each is added
  # only when it has one.)
  if(WIN32)
    set(properties TIMEOUT 600)  # a whole binary (below)
  else()
    set(properties TIMEOUT 300)
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(name IN_LIST EXTINFO_CONCURRENCY_TESTS)
    list(APPEND properties LABELS concurrency)
  endif()
  if(WIN32)
    # Under Wine every process start is expensive: the binary is one test, all its cases in one
    # process (as every binary must pass run on its own anyway); its output names each case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  endif()
  set_property(GLOBAL APPEND PROPERTY EXTINFO_TEST_BINARIES ${name})
endfunction()

# Writes <build>/test-binaries.txt, the path of every GoogleTest binary, one per line, for the
# CI step that runs each binary directly as one process (scripts/test.sh).
function(extinfo_write_test_binary_list)
  get_property(binaries GLOBAL PROPERTY EXTINFO_TEST_BINARIES)
  set(paths "")
  foreach(binary IN LISTS binaries)
    string(APPEND paths "$<TARGET_FILE:${binary}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/test-binaries.txt CONTENT "${paths}")
endfunction()

# extinfo_add_test_folder(PREFIX <prefix> LIBS <targets...> [ENVIRONMENT <k=v...>])
#
# Every file "*Test.cpp" of the calling folder is one test binary, <prefix>_<file name>; the
# other .cpp files of the folder are shared helpers compiled into each of them.
function(extinfo_add_test_folder)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS;ENVIRONMENT" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB all_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(helper_files ${all_files})
  if(test_files)
    list(REMOVE_ITEM helper_files ${test_files})
  endif()
  foreach(test_file IN LISTS test_files)
    get_filename_component(stem ${test_file} NAME_WE)
    extinfo_add_gtest(${ARG_PREFIX}_${stem}
      SOURCES ${test_file} ${helper_files}
      LIBS ${ARG_LIBS}
      ENVIRONMENT ${ARG_ENVIRONMENT})
  endforeach()
endfunction()

