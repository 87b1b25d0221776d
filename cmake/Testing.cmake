# The Windows build brings GoogleTest built from its sources with the cross compilers.
if(NOT TARGET GTest::gtest)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Every test binary is built and registered for every target. One that cannot run on a target
# says so where it is declared, with the reason (NOT_ON_WINDOWS), and is then not built there;
# <build>/test-opt-outs.txt lists each with its reason, and the Windows job prints it.
#
# extinfo_test_opt_out(<name> <reason>)
#   Records that the binary or test <name> is not built on this target, and why.
function(extinfo_test_opt_out name reason)
  set_property(GLOBAL APPEND PROPERTY EXTINFO_TEST_OPT_OUTS "${name}: ${reason}")
endfunction()

# extinfo_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [ENVIRONMENT <k=v...>]
#                   [NOT_ON_WINDOWS <reason>])
#
# One GoogleTest binary; every test case runs in a process of its own (the manager reads its
# catalogue once per process, the registry location is read at first use), with a registry
# file of its own made by the shared test main.
function(extinfo_add_gtest name)
  cmake_parse_arguments(ARG "" "NOT_ON_WINDOWS" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(WIN32 AND ARG_NOT_ON_WINDOWS)
    extinfo_test_opt_out(${name} "${ARG_NOT_ON_WINDOWS}")
    return()
  endif()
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
  elseif(DEFINED EXTINFO_CONCURRENCY_TESTS)
    _extinfo_check_no_threads(${name} ${ARG_SOURCES})
  endif()
  if(WIN32)
    # Under Wine every process start is expensive: the binary is one test, all its cases in one
    # process (as every binary must pass run on its own anyway); its output names each case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${properties})
  else()
    # A case's name is its suite, name and instance, without the value's dump that GoogleTest
    # adds for a parameter it cannot print (which made ctest's lines hundreds of characters).
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  endif()
  set_property(GLOBAL APPEND PROPERTY EXTINFO_TEST_BINARIES ${name})
endfunction()

# extinfo_use_failing_new(<test target>)
#
# Compiles the failing, counting operator new (tests/support/FailingNew.h) into one test binary.
# clang's static thread-sanitizer runtime defines operator new itself (strong, and linked whole):
# there the program's calls are wrapped by the linker instead of the operator being replaced.
function(extinfo_use_failing_new target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/FailingNew.cpp)
  if(EXTINFO_SANITIZE_THREAD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_definitions(${target} PRIVATE EXTINFO_FAILING_NEW_WRAPPED)
    target_link_options(${target} PRIVATE
      "LINKER:--wrap=_Znwm,--wrap=_Znam,--wrap=_ZnwmRKSt9nothrow_t,--wrap=_ZnamRKSt9nothrow_t")
  endif()
endfunction()

# A test binary that starts threads belongs in EXTINFO_CONCURRENCY_TESTS, or the thread build
# never runs it: its own test files (*Test.cpp, not the shared helpers) are read for the ways
# the tests start a thread, and one that does stops the configuration.
function(_extinfo_check_no_threads name)
  foreach(source IN LISTS ARGN)
    if(NOT source MATCHES "Test\\.cpp$")
      continue()
    endif()
    file(STRINGS ${source} starts REGEX "std::(j?thread|async)[ ({<>]|CreateThread|_beginthreadex|pthread_create")
    if(starts)
      list(GET starts 0 first)
      string(STRIP "${first}" first)
      message(FATAL_ERROR "${source} starts threads (\"${first}\"), but ${name} is not in "
        "EXTINFO_CONCURRENCY_TESTS (tests/CMakeLists.txt): the thread build would not run it")
    endif()
  endforeach()
endfunction()

# Writes <build>/test-binaries.txt, the path of every GoogleTest binary, one per line, for the
# CI step that runs each binary directly as one process (scripts/test.sh), and
# <build>/test-opt-outs.txt, the binaries this target does not build with their reasons.
function(extinfo_write_test_binary_list)
  get_property(binaries GLOBAL PROPERTY EXTINFO_TEST_BINARIES)
  get_property(opt_outs GLOBAL PROPERTY EXTINFO_TEST_OPT_OUTS)
  # A name of the concurrency list that no binary has (renamed, say) labels nothing; one this
  # target leaves out, with its reason, is no mistake.
  foreach(listed IN LISTS EXTINFO_CONCURRENCY_TESTS)
    set(left_out ${opt_outs})
    list(FILTER left_out INCLUDE REGEX "^${listed}: ")
    if(NOT listed IN_LIST binaries AND NOT left_out)
      message(FATAL_ERROR "EXTINFO_CONCURRENCY_TESTS names ${listed}, which is no test binary")
    endif()
  endforeach()
  set(paths "")
  foreach(binary IN LISTS binaries)
    string(APPEND paths "$<TARGET_FILE:${binary}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/test-binaries.txt CONTENT "${paths}")
  list(SORT opt_outs)
  set(lines "")
  foreach(line IN LISTS opt_outs)
    string(APPEND lines "${line}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/test-opt-outs.txt "${lines}")
endfunction()

# extinfo_add_test_folder(PREFIX <prefix> LIBS <targets...> [ENVIRONMENT <k=v...>]
#                         [NOT_ON_WINDOWS <stem>=<reason>...])
#
# Every file "*Test.cpp" of the calling folder is one test binary, <prefix>_<file name>; the
# other .cpp files of the folder are shared helpers compiled into each of them. NOT_ON_WINDOWS
# names the binaries (by file name without extension, "*" for every one) that the Windows build
# leaves out, each with its reason.
function(extinfo_add_test_folder)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS;ENVIRONMENT;NOT_ON_WINDOWS" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB all_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(helper_files ${all_files})
  if(test_files)
    list(REMOVE_ITEM helper_files ${test_files})
  endif()
  foreach(test_file IN LISTS test_files)
    get_filename_component(stem ${test_file} NAME_WE)
    set(reason "")
    foreach(opt_out IN LISTS ARG_NOT_ON_WINDOWS)
      string(FIND "${opt_out}" "=" equals)
      string(SUBSTRING "${opt_out}" 0 ${equals} opt_out_stem)
      math(EXPR after "${equals} + 1")
      string(SUBSTRING "${opt_out}" ${after} -1 opt_out_reason)
      if(opt_out_stem STREQUAL stem OR opt_out_stem STREQUAL "*")
        set(reason "${opt_out_reason}")
      endif()
    endforeach()
    extinfo_add_gtest(${ARG_PREFIX}_${stem}
      SOURCES ${test_file} ${helper_files}
      LIBS ${ARG_LIBS}
      ENVIRONMENT ${ARG_ENVIRONMENT}
      NOT_ON_WINDOWS "${reason}")
  endforeach()
endfunction()


# extinfo_test_string_table(<test target> <table file>)
#
# Gives a test program a string table from one table file, on both targets: the header
# TestStringTable.h (kTestStrings, for the test's expected texts and, on Linux, for registering
# the table with RegisterModuleStringTable) and, in the Windows build, a STRINGTABLE resource of
# the program that LoadStringW reads. The files are written at build time by the string-table
# tool (tests/support/StringTableTool.cpp, which describes the table format), a program of the
# host: built as a target of the build, or, when cross-compiling, by the host's compiler at
# configure time.
function(extinfo_test_string_table target table)
  _extinfo_string_table_tool(tool)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-strings)
  set(outputs ${dir}/TestStringTable.h)
  if(WIN32)
    list(APPEND outputs ${dir}/TestStringTable.rc)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${tool} ${table} ${outputs}
    DEPENDS ${table} ${tool}
    COMMENT "String table of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# The string-table tool, as something a custom command can run on the build host.
function(_extinfo_string_table_tool out)
  set(source ${PROJECT_SOURCE_DIR}/tests/support/StringTableTool.cpp)
  if(NOT CMAKE_CROSSCOMPILING)
    if(NOT TARGET extinfo_string_table_tool)
      add_executable(extinfo_string_table_tool ${source})
      extinfo_warnings(extinfo_string_table_tool)
    endif()
    set(${out} extinfo_string_table_tool PARENT_SCOPE)
    return()
  endif()
  # The cross compilers make programs of the target; the tool is the host's.
  set(tool ${PROJECT_BINARY_DIR}/host-tools/string_table_tool)
  if(NOT EXISTS ${tool} OR ${source} IS_NEWER_THAN ${tool})
    find_program(EXTINFO_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/host-tools)
    execute_process(COMMAND ${EXTINFO_HOST_CXX} -std=c++20 -O1 -o ${tool} ${source}
      RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "The string-table tool does not compile with ${EXTINFO_HOST_CXX}:\n${errors}")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(${out} ${tool} PARENT_SCOPE)
endfunction()
