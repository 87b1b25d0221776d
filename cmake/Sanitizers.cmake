# The sanitizer build instruments every target, shared objects loaded by path included,
# so that a fault inside a module reached through COM activation is reported too.
if(EXTINFO_SANITIZE AND EXTINFO_SANITIZE_THREAD)
  message(FATAL_ERROR "EXTINFO_SANITIZE and EXTINFO_SANITIZE_THREAD are two separate builds")
endif()
if(EXTINFO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
# The thread build: data races and lock-order faults of the concurrency tests (CTest label
# "concurrency").
if(EXTINFO_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # GCC warns that the thread sanitizer does not model std::atomic_thread_fence; the fences of
  # the registry store's seqlock are still checked through the atomics around them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
endif()
