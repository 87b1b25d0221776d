# The Windows resources of ExtensionInfo.dll, made from the tables the module is built from:
#   windows-resources  a build-machine program compiled from the module's table sources (the
#                      string table, the type-library description and the version text) that
#                      writes ExtensionInfo.idl and ExtensionInfo.rc;
#   widl               compiles the IDL into ExtensionInfo.tlb for the target's bitness (SYS_WIN32
#                      or SYS_WIN64; stdole2.tlb, which the library imports, comes with Wine's
#                      libraries of that bitness) and into the client header
#                      and identifiers of the distribution, ExtensionInfo_i.h and
#                      ExtensionInfo_i.c, for C and C++ clients beside <windows.h>; the IDL
#                      imports the system's oaidl.idl and ocidl.idl (Wine's, libwine-dev), which
#                      are used where they are installed and never copied;
#   windres            compiles the resource script (TYPELIB 1, STRINGTABLE, VERSIONINFO).
# Sets EXTINFO_MODULE_RESOURCE_SCRIPT, EXTINFO_MODULE_IDL, EXTINFO_MODULE_TYPE_LIBRARY and
# EXTINFO_CLIENT_HEADER / EXTINFO_CLIENT_IDENTIFIERS (target extinfo_client_header).
find_program(EXTINFO_HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(widl_target --win64)
  set(stdole2_paths /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows)
else()
  set(widl_target --win32)
  set(stdole2_paths /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows)
endif()
find_path(EXTINFO_STDOLE2_DIR stdole2.tlb PATHS ${stdole2_paths} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(EXTINFO_SYSTEM_IDL_DIR oaidl.idl
  PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT EXTINFO_SYSTEM_IDL_DIR)
  message(FATAL_ERROR "oaidl.idl of the system's IDL files is missing (scripts/install-deps.sh windows installs libwine-dev)")
endif()

set(windows_dir ${CMAKE_CURRENT_LIST_DIR})
set(generator ${CMAKE_CURRENT_BINARY_DIR}/windows-resources)
set(generator_sources
  ${windows_dir}/WindowsResources.cpp
  ${PROJECT_SOURCE_DIR}/module/StringTable.cpp
  ${PROJECT_SOURCE_DIR}/module/TypeLibrary.cpp
  ${PROJECT_SOURCE_DIR}/module/ModuleVersion.cpp)
file(GLOB generator_headers CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/module/*.h ${PROJECT_SOURCE_DIR}/include/*.h ${PROJECT_SOURCE_DIR}/platform/include/platform/*.h)
add_custom_command(OUTPUT ${generator}
  COMMAND ${EXTINFO_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}/include -I${PROJECT_SOURCE_DIR}/platform/include
          -I${PROJECT_SOURCE_DIR} "-DEXTINFO_MODULE_VERSION=\"${PROJECT_VERSION}\"" ${generator_sources} -o ${generator}
  DEPENDS ${generator_sources} ${generator_headers}
  COMMENT "Building the resource generator for the build machine"
  VERBATIM)

set(EXTINFO_MODULE_IDL ${CMAKE_CURRENT_BINARY_DIR}/ExtensionInfo.idl)
set(EXTINFO_MODULE_TYPE_LIBRARY ${CMAKE_CURRENT_BINARY_DIR}/ExtensionInfo.tlb)
set(EXTINFO_MODULE_RESOURCE_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/ExtensionInfo.rc)
add_custom_command(OUTPUT ${EXTINFO_MODULE_IDL} ${EXTINFO_MODULE_RESOURCE_SCRIPT}
  COMMAND ${generator} ${windows_dir}/ExtensionInfoInterfaces.idl ${EXTINFO_MODULE_IDL}
          ${EXTINFO_MODULE_RESOURCE_SCRIPT} ${EXTINFO_MODULE_TYPE_LIBRARY}
  DEPENDS ${generator} ${windows_dir}/ExtensionInfoInterfaces.idl
  COMMENT "Writing ExtensionInfo.idl and ExtensionInfo.rc"
  VERBATIM)
add_custom_command(OUTPUT ${EXTINFO_MODULE_TYPE_LIBRARY}
  COMMAND ${EXTINFO_WIDL} ${widl_target} -I ${EXTINFO_SYSTEM_IDL_DIR} -t -L ${EXTINFO_STDOLE2_DIR}
          -o ${EXTINFO_MODULE_TYPE_LIBRARY} ${EXTINFO_MODULE_IDL}
  DEPENDS ${EXTINFO_MODULE_IDL}
  COMMENT "Compiling the type library"
  VERBATIM)
set(EXTINFO_CLIENT_HEADER ${CMAKE_CURRENT_BINARY_DIR}/ExtensionInfo_i.h)
set(EXTINFO_CLIENT_IDENTIFIERS ${CMAKE_CURRENT_BINARY_DIR}/ExtensionInfo_i.c)
add_custom_command(OUTPUT ${EXTINFO_CLIENT_HEADER} ${EXTINFO_CLIENT_IDENTIFIERS}
  COMMAND ${EXTINFO_WIDL} ${widl_target} -I ${EXTINFO_SYSTEM_IDL_DIR} -h -o ${EXTINFO_CLIENT_HEADER} ${EXTINFO_MODULE_IDL}
  COMMAND ${EXTINFO_WIDL} ${widl_target} -I ${EXTINFO_SYSTEM_IDL_DIR} -u -o ${EXTINFO_CLIENT_IDENTIFIERS} ${EXTINFO_MODULE_IDL}
  DEPENDS ${EXTINFO_MODULE_IDL}
  COMMENT "Writing the client header and identifiers ExtensionInfo_i.h, ExtensionInfo_i.c"
  VERBATIM)
add_custom_target(extinfo_client_header ALL DEPENDS ${EXTINFO_CLIENT_HEADER} ${EXTINFO_CLIENT_IDENTIFIERS})
set_source_files_properties(${EXTINFO_MODULE_RESOURCE_SCRIPT} PROPERTIES
  GENERATED TRUE OBJECT_DEPENDS ${EXTINFO_MODULE_TYPE_LIBRARY})
# For scripts/build-windows.sh and the tests.
set(EXTINFO_MODULE_IDL ${EXTINFO_MODULE_IDL} CACHE INTERNAL "")
set(EXTINFO_MODULE_TYPE_LIBRARY ${EXTINFO_MODULE_TYPE_LIBRARY} CACHE INTERNAL "")
