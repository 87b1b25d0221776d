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
