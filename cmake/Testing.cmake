find_package(GTest REQUIRED)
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()
