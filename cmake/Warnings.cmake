# Warnings for every target of the project: extinfo_warnings(<target>).
function(extinfo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports overlapping copies inside libstdc++'s own string concatenation at -O3, and
  # overflows of the reference count of objects whose construction it has proven always fails
  # (in code it knows is unreachable): compiler faults fixed in GCC 13 that say nothing about
  # our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow)
  endif()
  if(EXTINFO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
