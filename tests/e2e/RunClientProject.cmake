# Installs the main build into a fresh prefix, configures and builds the client project against
# the installed package, and runs the client on a registry file of its own.

include(${CMAKE_CURRENT_LIST_DIR}/../support/ClientProject.cmake)

install_and_build_client()
run("client" ${CMAKE_COMMAND} -E env BREVANTA_REGISTRY=${WORK}/registry.db XDG_STATE_HOME=${WORK}/state
    ${WORK}/build/extinfo_client)
# The installed module's folder holds the module alone.
file(GLOB module_folder RELATIVE ${WORK}/prefix/lib/ExtensionInfo ${WORK}/prefix/lib/ExtensionInfo/*)
if(NOT module_folder STREQUAL "ExtensionInfo.so")
  message(FATAL_ERROR "the installed module's folder holds more than the module: ${module_folder}")
endif()
# The installed demo lays the installed sample out under $XDG_STATE_HOME/brevanta/demo, with the
# module, the sample components and its key pair, and answers there.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=BREVANTA_REGISTRY --unset=EXTINFO_DEMO_FOLDER
                        XDG_STATE_HOME=${WORK}/state ${WORK}/prefix/bin/extinfo-demo
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "\n4 +AXIS +Axis +yes" OR NOT output MATCHES "AcmeCam +\\| 2\\.1\\.0\\.7"
   OR NOT EXISTS ${WORK}/state/brevanta/demo/installation/ExtensionInfo.so
   OR NOT EXISTS ${WORK}/state/brevanta/demo/keys/private.der)
  message(FATAL_ERROR "installed demo failed (${result}):\n${output}")
endif()
message(STATUS "installed demo: ok")
