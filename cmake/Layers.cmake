# extinfo_static_layer(<name> [SOURCES <files...>] [LIBS <targets...>])
#
# A layer of the module: a static position-independent library of every .cpp in the calling
# folder (or of SOURCES, for a layer that picks its files per target). Its headers are included
# by their folder ("foundation/StringEx.h"), from the layer's own include root: a folder of the
# build tree that holds one entry, the layer's folder (a link to it). A layer sees its own root
# and those of the layers it links (LIBS, and theirs in turn), never the project root, so that an
# include of a layer above it, or beside it, does not compile (tests/layers shows it).
function(extinfo_static_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  extinfo_layer_include_root(root)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${root}>)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    # Headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${root}>)
  endif()
  if(sources)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    extinfo_warnings(${name})
  else()
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# extinfo_layer_include_root(<out variable>)
#
# The include root of the calling folder's layer: <build>/include-roots/<folder>, which holds
# only <folder>, a link to the calling folder. Made at configure time (the builds of both targets
# run on a host with symbolic links).
function(extinfo_layer_include_root out)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${folder})
  file(MAKE_DIRECTORY ${root})
  file(REMOVE ${root}/${folder})  # the link only, made anew in case the tree has moved
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# extinfo_add_subfolders()
#
# Adds every subfolder of the calling folder that has a CMakeLists.txt, in name order: a folder
# of benchmarks or fuzz targets joins the build once it has its CMakeLists.txt.
function(extinfo_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
