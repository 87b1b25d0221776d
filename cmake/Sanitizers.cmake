# The sanitizer build instruments every target, shared objects loaded by path included,
# so that a fault inside a module reached through COM activation is reported too.
if(EXTINFO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
