# extinfo_com_module(<target> SOURCES <files...> [LIBS <targets...>] [OUTPUT_NAME <name>]
#                    [VERSION_SCRIPT <file>] [EXPORTS <patterns...>])
#
# An in-process COM server: a plug-in shared object loaded by path (<OUTPUT_NAME>.so, no "lib"
# prefix), linked to the platform library, built with hidden visibility. Its export list is a
# linker version script: by default the Dll* entry points, the further EXPORTS patterns (for
# instance Module_*), and the type information of classes (_ZTI*, _ZTS*), which must stay
# exported so that the interfaces' type information is one across modules (UBSan's vptr check
# compares it); everything else is local, so that no symbol of one module can ever bind to
# another module's. VERSION_SCRIPT replaces the generated script.
function(extinfo_com_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;VERSION_SCRIPT" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PRIVATE ExtensionInfo::Platform ${ARG_LIBS})
  extinfo_warnings(${target})

  if(ARG_VERSION_SCRIPT)
    get_filename_component(script ${ARG_VERSION_SCRIPT} ABSOLUTE)
  else()
    set(globals "Dll*;")
    foreach(pattern IN LISTS ARG_EXPORTS)
      string(APPEND globals " ${pattern};")
    endforeach()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
    file(CONFIGURE OUTPUT ${script}
      CONTENT "{\n  global: ${globals} _ZTI*; _ZTS*;\n  local: *;\n};\n")
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  # Unresolved symbols are link errors, not load failures (the sanitizer runtimes resolve theirs
  # at load time, so the check is left to the normal builds).
  if(NOT EXTINFO_SANITIZE AND NOT EXTINFO_SANITIZE_THREAD)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
