# Linux: the CMake package of the installed prefix (find_package(ExtensionInfo CONFIG)).
# Windows: the distribution, ExtensionInfo-<version>-win32.zip (-win64.zip for x64) beside the build (cpack, ZIP), of
# what cmake --install puts into the prefix: a Windows client uses the system's headers and the
# client header made by widl, not a CMake package.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME ExtensionInfo)
  set(CPACK_PACKAGE_VENDOR Veltrix)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME ExtensionInfo-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME ExtensionInfo-${PROJECT_VERSION}-win32)
  endif()
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

include(CMakePackageConfigHelpers)

set(EXTINFO_CMAKE_DIR ${EXTINFO_CMAKE_INSTALL_DIR})

# Targets join the export set with install(TARGETS ... EXPORT ExtensionInfoTargets).
install(EXPORT ExtensionInfoTargets
  NAMESPACE ExtensionInfo::
  DESTINATION ${EXTINFO_CMAKE_DIR})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/ExtensionInfoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ExtensionInfoConfig.cmake
  INSTALL_DESTINATION ${EXTINFO_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/ExtensionInfoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ExtensionInfoConfig.cmake
  ${PROJECT_BINARY_DIR}/ExtensionInfoConfigVersion.cmake
  DESTINATION ${EXTINFO_CMAKE_DIR})
