# Installs the main build into a fresh prefix, builds the client project against it and runs the
# client on a registry file of its own; checks what it printed.

include(${CMAKE_CURRENT_LIST_DIR}/../support/ClientProject.cmake)

install_and_build_client()
execute_process(COMMAND ${CMAKE_COMMAND} -E env BREVANTA_REGISTRY=${WORK}/registry.db XDG_STATE_HOME=${WORK}/state
                        ${WORK}/build/client
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "client failed (${result}):\n${output}${errors}")
endif()
# The 22 types of the catalogue, in ascending order, with their names; then the Axis capabilities.
string(REGEX MATCHALL "[0-9]+ [^\n]+\n" type_lines "${output}")
list(LENGTH type_lines type_count)
if(NOT type_count EQUAL 22 OR NOT output MATCHES "^1 Verint\n3 Bosch\n4 AXIS\n" OR NOT output MATCHES "\n34 IQinVision\n")
  message(FATAL_ERROR "client printed the wrong types (${type_count}):\n${output}")
endif()
if(NOT output MATCHES "\n<AddUnitActiveXXmlCaps><IPAddress>1</IPAddress>.*<CmdPortDef>80</CmdPortDef>.*<SCmdPortDef>443</SCmdPortDef></AddUnitActiveXXmlCaps>\n$")
  message(FATAL_ERROR "client printed the wrong capability document:\n${output}")
endif()
message(STATUS "package client: ok")
