# The steps every client-project test shares, for a script run with `cmake -P`: install the main
# build into a fresh prefix, then configure and build the client project against it.
#
# Reads MAIN_BUILD (the main build folder), CLIENT_SOURCE (the client project), WORK (a folder the
# test owns; emptied first), GENERATOR, CXX_COMPILER, BUILD_TYPE and SANITIZE.

# Runs a command; a failure stops the script with the command's output.
function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${step} failed (${result}):\n${output}")
  endif()
  message(STATUS "${step}: ok")
endfunction()

# Installs into ${WORK}/prefix and builds the client in ${WORK}/build; extra arguments go to the
# client's configure step.
function(install_and_build_client)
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
      ${ARGN}
      "-DCMAKE_CXX_FLAGS=${flags}"
      "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
  run("build" ${CMAKE_COMMAND} --build ${WORK}/build)
endfunction()
