# extinfo_com_module(<target> SOURCES <files...> [LIBS <targets...>] [OUTPUT_NAME <name>]
#                    [VERSION_SCRIPT <file>] [EXPORTS <patterns...>])
#
# An in-process COM server: a plug-in shared object loaded by path (<OUTPUT_NAME>.so, no "lib"
# prefix), linked to the platform library, built with hidden visibility. Its export list is a
# linker version script: by default the Dll* entry points and the further EXPORTS patterns (for
# instance Module_*); everything else is local, so that no symbol of one module can ever bind to
# another module's and no host can bind to the module's classes by accident. Only the sanitizer
# build also exports the type information of the interfaces (the classes named I<Upper>...):
# UBSan's vptr check takes two type_info objects for the same class only when they share one
# name string, so the interfaces' type information must be one across modules there. Its
# functions bind inside the module (-Bsymbolic-functions), so that the module's own calls between
# its exports never reach another module's function of the same name; data, the type
# information included, still binds to the one copy of the process. VERSION_SCRIPT replaces the
# generated script.
#
# On Windows the module is a DLL (<OUTPUT_NAME>.dll) whose exports are named by a .def file: DEF_FILE,
# or else one generated with the four Dll... entry points (EXPORTS patterns need a DEF_FILE there).
function(extinfo_com_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;VERSION_SCRIPT;DEF_FILE" "SOURCES;LIBS;EXPORTS" ${ARGN})
  if(WIN32)
    extinfo_windows_com_module(${target} "${ARG_OUTPUT_NAME}" "${ARG_DEF_FILE}" "${ARG_SOURCES}" "${ARG_LIBS}")
    return()
  endif()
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
    if(EXTINFO_SANITIZE)
      # _ZTI<length>I<Upper>...: names of one or two digits' length cover every interface.
      string(APPEND globals " _ZTI[1-9]I[A-Z]*; _ZTI[1-9][0-9]I[A-Z]*; _ZTS[1-9]I[A-Z]*; _ZTS[1-9][0-9]I[A-Z]*;")
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
    file(CONFIGURE OUTPUT ${script}
      CONTENT "{\n  global: ${globals}\n  local: *;\n};\n")
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" "LINKER:-Bsymbolic-functions")
  # Unresolved symbols are link errors, not load failures (the sanitizer runtimes resolve theirs
  # at load time, so the check is left to the normal builds).
  if(NOT EXTINFO_SANITIZE AND NOT EXTINFO_SANITIZE_THREAD)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# The Windows form of extinfo_com_module: the C++ runtime is linked in (the toolchain's -static),
# the entry points are exported undecorated by the .def file, and the module imports only what
# the system provides.
function(extinfo_windows_com_module target output_name def_file sources libs)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(NOT def_file)
    set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    # The standard-call entry points carry their decoration (@<argument bytes>) in the objects.
    file(CONFIGURE OUTPUT ${def_file} CONTENT "LIBRARY \"${output_name}.dll\"
EXPORTS
  DllCanUnloadNow = DllCanUnloadNow@0 PRIVATE
  DllGetClassObject = DllGetClassObject@12 PRIVATE
  DllRegisterServer = DllRegisterServer@0 PRIVATE
  DllUnregisterServer = DllUnregisterServer@0 PRIVATE
")
  else()
    get_filename_component(def_file ${def_file} ABSOLUTE)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # x64 has one calling convention and no decoration: "Name = Name@N" becomes "Name", the
    # ordinals and the rest of each line stay as the one .def gives them.
    file(READ ${def_file} def_text)
    string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*) = [A-Za-z_][A-Za-z0-9_]*@[0-9]+" "\\1" def_text "${def_text}")
    set(def_file_x64 ${CMAKE_CURRENT_BINARY_DIR}/${target}.x64.def)
    file(CONFIGURE OUTPUT ${def_file_x64} CONTENT "${def_text}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
    set(def_file ${def_file_x64})
  endif()
  add_library(${target} MODULE ${sources} ${def_file})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${output_name})
  target_link_libraries(${target} PRIVATE ExtensionInfo::Platform ${libs})
  extinfo_warnings(${target})
endfunction()
