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
# CI step that runs each binary directly as one process (scripts/test.sh), and
# <build>/test-opt-outs.txt, the binaries this target does not build with their reasons.
function(extinfo_write_test_binary_list)
  get_property(binaries GLOBAL PROPERTY EXTINFO_TEST_BINARIES)
  set(paths "")
  foreach(binary IN LISTS binaries)
    string(APPEND paths "$<TARGET_FILE:${binary}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/test-binaries.txt CONTENT "${paths}")
  get_property(opt_outs GLOBAL PROPERTY EXTINFO_TEST_OPT_OUTS)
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
# the program that LoadStringW reads. Each line of the table is "<id> <count> <unit>": the text
# is <unit> (the rest of the line, UTF-8, may be empty) written <count> times; '#' starts a
# comment line. Both generated files are plain ASCII, every other character written as an
# escape: windres reads UTF-8 text byte by byte, whatever code page it is told.
function(extinfo_test_string_table target table)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  # Read as bytes, so that no character of the text (';', '\') means anything to CMake.
  file(READ ${table} hex HEX)
  string(LENGTH "${hex}" length)
  set(rows "")
  set(resources "")
  set(points "")
  set(pos 0)
  while(pos LESS length)
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    math(EXPR pos "${pos} + 2")
    math(EXPR point "0x${byte}")
    # UTF-8: 0xxxxxxx, or 110xxxxx / 1110xxxx / 11110xxx and 1 / 2 / 3 bytes 10xxxxxx.
    if(point LESS 128)
      set(extra 0)
    elseif(point GREATER_EQUAL 240 AND point LESS 248)
      math(EXPR point "${point} & 7")
      set(extra 3)
    elseif(point GREATER_EQUAL 224 AND point LESS 240)
      math(EXPR point "${point} & 15")
      set(extra 2)
    elseif(point GREATER_EQUAL 192 AND point LESS 224)
      math(EXPR point "${point} & 31")
      set(extra 1)
    else()
      message(FATAL_ERROR "${table}: not UTF-8 at byte ${pos}")
    endif()
    while(extra GREATER 0)
      if(pos GREATER_EQUAL length)
        message(FATAL_ERROR "${table}: not UTF-8 at its end")
      endif()
      string(SUBSTRING "${hex}" ${pos} 2 byte)
      math(EXPR pos "${pos} + 2")
      math(EXPR continuation "0x${byte}")
      if(continuation LESS 128 OR continuation GREATER_EQUAL 192)
        message(FATAL_ERROR "${table}: not UTF-8 at byte ${pos}")
      endif()
      math(EXPR point "(${point} << 6) | (${continuation} & 63)")
      math(EXPR extra "${extra} - 1")
    endwhile()
    if(point GREATER_EQUAL 55296 AND point LESS 57344)
      message(FATAL_ERROR "${table}: a surrogate code point is no character")
    endif()
    if(point EQUAL 10)
      _extinfo_string_table_line("${table}" "${points}")
      set(points "")
    elseif(NOT point EQUAL 13)
      list(APPEND points ${point})
    endif()
  endwhile()
  _extinfo_string_table_line("${table}" "${points}")

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-strings)
  file(CONFIGURE OUTPUT ${dir}/TestStringTable.h CONTENT [=[
#pragma once
// Generated from @table@ (see extinfo_test_string_table in cmake/Testing.cmake).

#include <cstddef>
#include <string>

#include "platform/Types.h"

struct TestStringRow {
  UINT id;
  std::size_t count;
  const char16_t* unit;

  std::u16string Text() const {
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
  }
};

inline constexpr TestStringRow kTestStrings[] = {
@rows@};
]=] @ONLY)
  target_include_directories(${target} PRIVATE ${dir})
  if(WIN32)
    file(CONFIGURE OUTPUT ${dir}/TestStringTable.rc CONTENT [=[
// Generated from @table@ (see extinfo_test_string_table in cmake/Testing.cmake).
STRINGTABLE
BEGIN
@resources@END
]=] @ONLY)
    target_sources(${target} PRIVATE ${dir}/TestStringTable.rc)
  endif()
endfunction()

# One line of a string table file, as code points: appends its row to `rows` (C++) and
# `resources` (resource script) of the caller.
macro(_extinfo_string_table_line table line)
  set(_points "${line}")
  # The line with every character that is not plain ASCII shown as '?', for the parse of the
  # numbers in front; the unit is taken from the code points themselves.
  set(_shown "")
  foreach(_point IN LISTS _points)
    if(_point GREATER_EQUAL 32 AND _point LESS 127 AND NOT _point EQUAL 92 AND NOT _point EQUAL 59)
      string(ASCII ${_point} _char)
    else()
      set(_char "?")
    endif()
    string(APPEND _shown "${_char}")
  endforeach()
  if(NOT _shown MATCHES "^[ \t]*(#|$)")
    if(NOT _shown MATCHES "^(([0-9]+) ([0-9]+) ?)")
      message(FATAL_ERROR "${table}: not \"<id> <count> <unit>\": ${_shown}")
    endif()
    set(_id ${CMAKE_MATCH_2})
    set(_count ${CMAKE_MATCH_3})
    string(LENGTH "${CMAKE_MATCH_1}" _skip)
    set(_cxx "")
    set(_rc "")
    set(_index 0)
    foreach(_point IN LISTS _points)
      math(EXPR _index "${_index} + 1")
      if(_index LESS_EQUAL _skip)
        continue()
      endif()
      if(_point EQUAL 34)  # "
        string(APPEND _cxx "\\\"")
        string(APPEND _rc "\"\"")
      elseif(_point EQUAL 92)  # backslash
        string(APPEND _cxx "\\\\")
        string(APPEND _rc "\\\\")
      elseif(_point GREATER_EQUAL 32 AND _point LESS 127)
        string(ASCII ${_point} _char)
        string(APPEND _cxx "${_char}")
        string(APPEND _rc "${_char}")
      elseif(_point LESS 65536)
        _extinfo_hex4(${_point} _digits)
        string(APPEND _cxx "\\u${_digits}")
        string(APPEND _rc "\\x${_digits}")
      else()
        # Beyond the basic plane: one escape in C++, a surrogate pair of UTF-16 units in the script.
        math(EXPR _high "55296 + ((${_point} - 65536) >> 10)")
        math(EXPR _low "56320 + ((${_point} - 65536) & 1023)")
        _extinfo_hex4(${_high} _high_digits)
        _extinfo_hex4(${_low} _low_digits)
        math(EXPR _upper "${_point} >> 16")
        math(EXPR _lower "${_point} & 65535")
        _extinfo_hex4(${_upper} _upper_digits)
        _extinfo_hex4(${_lower} _lower_digits)
        string(APPEND _cxx "\\U${_upper_digits}${_lower_digits}")
        string(APPEND _rc "\\x${_high_digits}\\x${_low_digits}")
      endif()
    endforeach()
    string(APPEND rows "    {${_id}, ${_count}, u\"${_cxx}\"},\n")
    string(REPEAT "${_rc}" ${_count} _text)
    string(APPEND resources "  ${_id}, L\"${_text}\"\n")
  endif()
endmacro()

# The four upper-case hexadecimal digits of a number below 65536.
macro(_extinfo_hex4 number out)
  math(EXPR _hex "${number} + 65536" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${_hex}" 3 4 ${out})
  string(TOUPPER "${${out}}" ${out})
endmacro()
