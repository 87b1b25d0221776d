# extinfo_static_layer(<name> [SOURCES <files...>] [LIBS <targets...>])
#
# A layer of the module: a static position-independent library of every .cpp in the calling
# folder (or of SOURCES, for a layer that picks its files per target), with the project root as
# include directory ("foundation/StringEx.h").
function(extinfo_static_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    # Headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  endif()
  if(sources)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    extinfo_warnings(${name})
  else()
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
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
