# Warnings for every target of the project: extinfo_warnings(<target>).
function(extinfo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(EXTINFO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
