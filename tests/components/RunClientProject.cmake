# Installs the main build into a fresh prefix, configures and builds the client project against
# it, and runs the client on a registry file of its own.

include(${CMAKE_CURRENT_LIST_DIR}/../support/ClientProject.cmake)

install_and_build_client(-DSAMPLE_INTERFACES_DIR=${SAMPLE_INTERFACES_DIR})
run("client" ${CMAKE_COMMAND} -E env BREVANTA_REGISTRY=${WORK}/registry.db XDG_STATE_HOME=${WORK}/state
    ${WORK}/build/extinfo_sample_client ${COMPONENT})
