# Compile options shared by every target of the repository.
#
# The programs must print the same bytes on every x86-64 machine and at every
# optimisation level, so every floating-point operation is rounded to double
# exactly as written: no contraction into fused multiply-adds and no
# value-changing "fast" maths.  Target options come after CMAKE_CXX_FLAGS on
# the compiler's command line, so these win over whatever a user adds there.

add_compile_options(
  -Wall -Wextra -Wpedantic
  -fno-fast-math
  -ffp-contract=off
)

# Linking with -ffast-math would add start-up code that flushes denormals to
# zero in every program; the negation keeps it out.
add_link_options(-fno-fast-math)

if(DAE_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(DAE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# ThreadSanitizer, for the tests that run on several threads (make
# test-tsan).  An option rather than CMAKE_CXX_FLAGS, so that flags a user
# passes there keep it.
if(DAE_SANITIZE_THREAD)
  if(DAE_SANITIZE)
    message(FATAL_ERROR "DAE_SANITIZE_THREAD and DAE_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz build: coverage for libFuzzer and both sanitizers on every target,
# so that the library code the fuzzers reach is instrumented too.
if(DAE_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DAE_BUILD_FUZZERS needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
