# Warnings for every target of the project: extinfo_warnings(<target>).
function(extinfo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports overlapping copies inside libstdc++'s own string concatenation at -O3
  # (a compiler fault fixed in GCC 13); the warning says nothing about our code there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(EXTINFO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
