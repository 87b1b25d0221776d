# The Windows build (configured with cmake/toolchain-i686-w64-mingw32.cmake).
#
enable_language(RC)

# The platform's Windows back end is the system itself (kernel32 for files, folder searches and
# critical sections and mutexes, oleaut32 for BSTR) plus what is ours on both targets, compiled from the same sources as the
# Linux build. The tests are the Linux build's own sources for those parts, run under Wine by
# ctest: they hold the Linux stand-ins to the answers of the system's own functions.

set(EXTINFO_WINDOWS_PLATFORM_SOURCES
  ${PROJECT_SOURCE_DIR}/platform/src/ComError.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/FileNames.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/LastErrorResult.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/WideCharacters.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/WideFormat.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/WideNumbers.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/WideScan.cpp
  # The object framework and the registrar, which run on the system's COM and registry.
  ${PROJECT_SOURCE_DIR}/platform/src/ComModule.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/Registrar.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/RegistrarParser.cpp
  # What differs from the Linux back end: string tables are resources, type libraries are
  # registered by oleaut32.
  ${PROJECT_SOURCE_DIR}/platform/src/ErrnoErrors.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/TypeLibKeys.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/windows/ModuleNames.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/windows/RegistryTransaction.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/windows/RegistryStoreProblems.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/windows/StringTables.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/windows/TypeLib.cpp)
add_library(Platform STATIC ${EXTINFO_WINDOWS_PLATFORM_SOURCES})
add_library(ExtensionInfo::Platform ALIAS Platform)
target_include_directories(Platform PUBLIC
  ${PROJECT_SOURCE_DIR}/platform/include
  ${PROJECT_SOURCE_DIR}/include)
target_include_directories(Platform PRIVATE ${PROJECT_SOURCE_DIR}/platform/src)
target_compile_features(Platform PUBLIC cxx_std_20)
target_link_libraries(Platform PUBLIC kernel32 user32 advapi32 ole32 oleaut32)
extinfo_warnings(Platform)

# The foundation (with the registry editor over the system's registry), the XML layer, the
# configuration files and the extension catalogue, from the same folders as the Linux build.
foreach(layer IN ITEMS foundation xml config extension_info diagnostics manager module components)
  add_subdirectory(${PROJECT_SOURCE_DIR}/${layer} ${CMAKE_BINARY_DIR}/${layer})
endforeach()

if(EXTINFO_BUILD_TESTS)
  # GoogleTest from the sources that Debian's googletest package installs.
  set(EXTINFO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${EXTINFO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # (GoogleTest defines GTest::gtest and GTest::gmock itself.)

  enable_testing()
  include(Testing)
  # The shared test main and its process folder; the rest of tests/support serves the Linux
  # build's registry store and child processes.
  add_library(extinfo_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/TestProcess.cpp)
  target_include_directories(extinfo_test_main PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(extinfo_test_main PUBLIC GTest::gtest GTest::gmock ExtensionInfo::Platform)
  extinfo_warnings(extinfo_test_main)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/platform/files ${CMAKE_BINARY_DIR}/tests/platform/files)
  # (The lock, registry editor and string tests join below.)
  foreach(stem IN ITEMS FileExTest FileSystemTest GuidExTest PtrContainerTest StreamerTest)
    extinfo_add_gtest(foundation_${stem} SOURCES ${PROJECT_SOURCE_DIR}/tests/foundation/${stem}.cpp LIBS foundation)
  endforeach()
  file(GLOB xml_parser_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/xml/WideXml*Test.cpp)
  foreach(test_file IN LISTS xml_parser_tests)
    get_filename_component(stem ${test_file} NAME_WE)
    extinfo_add_gtest(xml_${stem} SOURCES ${test_file} ${PROJECT_SOURCE_DIR}/tests/xml/RandomXml.cpp
      ${PROJECT_SOURCE_DIR}/tests/xml/XmlTestSupport.cpp LIBS xml_parser)
  endforeach()
  set(EXTINFO_FAILING_NEW_SOURCE ${PROJECT_SOURCE_DIR}/tests/support/FailingNew.cpp)
  target_sources(xml_WideXmlAllocationTest PRIVATE ${EXTINFO_FAILING_NEW_SOURCE})
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/config ${CMAKE_BINARY_DIR}/tests/config)
  # The manager's password encryption on CNG, against openssl's results (tests/manager/windows).
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/manager/windows ${CMAKE_BINARY_DIR}/tests/manager/windows)

  # The resources of the built DLL as the system reads them.
  extinfo_add_gtest(module_ModuleResourcesTest SOURCES ${PROJECT_SOURCE_DIR}/tests/module/windows/ModuleResourcesTest.cpp)
  target_compile_definitions(module_ModuleResourcesTest PRIVATE EXTINFO_BUILT_MODULE="$<TARGET_FILE:Module>")
  add_dependencies(module_ModuleResourcesTest Module)
endif()

# The foundation's and the platform's own tests that meet the system itself under Wine: the
# registry editor on the system registry (every case below a key of its own under
# HKEY_CURRENT_USER\Software, removed when it ends, as the cases share one registry), the
# strings a program loads from its STRINGTABLE resource, and the wide runtime and file names.
if(EXTINFO_BUILD_TESTS)
  # Watching a waiting thread, for the lock tests.
  target_sources(extinfo_test_main PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ThreadWait.cpp)
  foreach(stem IN ITEMS LocksTest RegEditorTest StringExTest)
    extinfo_add_gtest(foundation_${stem} SOURCES ${PROJECT_SOURCE_DIR}/tests/foundation/${stem}.cpp LIBS foundation)
  endforeach()
  # The wide runtime and file names are ours on both targets; the tests meet them at the
  # Windows build's own widths (32-bit pointers, 64-bit intmax_t). The mutex and wait tests hold
  # the system's kernel32 to what the Linux stand-in does.
  foreach(stem IN ITEMS FileNamesTest SynchronizationTest WideFormatTest WideNumbersTest WideScanTest WideStringsTest)
    extinfo_add_gtest(platform_runtime_${stem} SOURCES ${PROJECT_SOURCE_DIR}/tests/platform/runtime/${stem}.cpp
      LIBS ExtensionInfo::Platform)
  endforeach()
  extinfo_test_string_table(foundation_StringExTest ${PROJECT_SOURCE_DIR}/tests/foundation/StringExTest.strings)
  extinfo_test_string_table(foundation_RegEditorTest ${PROJECT_SOURCE_DIR}/tests/foundation/RegEditorTest.strings)
endif()

# extinfo.exe and the differential client, from the same sources as the Linux build.
# CLI11 and nlohmann-json are header-only host packages: the cross build's find_package looks
# only inside the mingw tree, and the host's include folder must not join the include path (it
# would bring the Linux system headers), so their own header folders are staged into the build
# tree and given as imported targets of the names the Linux build finds.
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
  add_library(${target_name} INTERFACE IMPORTED)
  set_target_properties(${target_name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${EXTINFO_STAGED_HEADER_DIR})
endforeach()
add_subdirectory(${PROJECT_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/differential ${CMAKE_BINARY_DIR}/tests/differential)

# The end-to-end suite against the DLL that regsvr32 registered, with the cross-apartment calls
# and the checks of the module file (tests/e2e/windows).
if(EXTINFO_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/e2e/windows ${CMAKE_BINARY_DIR}/tests/e2e)
endif()
