# Installs the main build into a fresh prefix, configures and builds the client project against
# the installed package, and runs the client on a registry file of its own.

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${step} failed (${result}):\n${output}")
  endif()
  message(STATUS "${step}: ok")
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run("install" ${CMAKE_COMMAND} --install ${MAIN_BUILD} --prefix ${WORK}/prefix)

set(flags "")
if(SANITIZE)
  # The installed libraries are instrumented; the client must be too, so the runtime loads first.
  set(flags "-fsanitize=address,undefined -fno-sanitize-recover=all")
endif()
run("configure" ${CMAKE_COMMAND} -S ${CLIENT_SOURCE} -B ${WORK}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_PREFIX_PATH=${WORK}/prefix
    "-DCMAKE_CXX_FLAGS=${flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run("build" ${CMAKE_COMMAND} --build ${WORK}/build)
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
