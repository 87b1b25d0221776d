# Installs the main build into a fresh prefix, configures and builds the client project against
# the installed package, and runs the client on a registry file of its own.

include(${CMAKE_CURRENT_LIST_DIR}/../support/ClientProject.cmake)

install_and_build_client()
run("client" ${CMAKE_COMMAND} -E env BREVANTA_REGISTRY=${WORK}/registry.db XDG_STATE_HOME=${WORK}/state
    ${WORK}/build/extinfo_client)
# The installed demo client finds the installed module beside it and the sample installation
# beside the module.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=BREVANTA_REGISTRY XDG_STATE_HOME=${WORK}/state
                        ${WORK}/prefix/bin/extinfo demo
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "   4  AXIS +AXIS +yes" OR NOT output MATCHES "AcmeCam +\\| 2\\.1\\.0\\.7")
  message(FATAL_ERROR "installed demo failed (${result}):\n${output}")
endif()
message(STATUS "installed demo: ok")
