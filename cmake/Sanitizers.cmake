# DVH_SANITIZE: a comma-separated list handed to -fsanitize= ("address,undefined" or "thread").
# It applies to every target the project compiles, its own code and the third-party sources it
# builds (Dear ImGui, Squirrel, the LZMA SDK), so that container overflows and races in code we
# call are seen too; scripts/test.sh --sanitize=... uses a build folder of its own for each.
set(DVH_SANITIZE "" CACHE STRING "sanitizers for every target: address,undefined or thread")

# The time limit of a test case (CTest's TIMEOUT, dvh_test and dvh_fuzz_target): instrumented
# code runs several times slower, the thread sanitizer's most of all, and a window test that takes
# a minute in the plain build must not be cut off there.
set(DVH_TEST_TIMEOUT 120)
if(DVH_SANITIZE MATCHES "thread")
  set(DVH_TEST_TIMEOUT 600)
elseif(DVH_SANITIZE)
  set(DVH_TEST_TIMEOUT 360)
endif()

if(DVH_SANITIZE)
  string(REPLACE "," ";" _dvh_sanitizers "${DVH_SANITIZE}")
  if("thread" IN_LIST _dvh_sanitizers AND ("address" IN_LIST _dvh_sanitizers OR "leak" IN_LIST _dvh_sanitizers))
    message(FATAL_ERROR "DVH_SANITIZE: thread cannot be combined with address or leak")
  endif()
  set(_dvh_sanitize_flags -fsanitize=${DVH_SANITIZE} -fno-omit-frame-pointer)
  # An undefined-behaviour finding stops the test that met it instead of scrolling past.
  if("undefined" IN_LIST _dvh_sanitizers)
    list(APPEND _dvh_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_dvh_sanitize_flags})
  add_link_options(-fsanitize=${DVH_SANITIZE})
  if("address" IN_LIST _dvh_sanitizers OR "leak" IN_LIST _dvh_sanitizers)
    add_library(dvh_keep_libraries OBJECT "${CMAKE_SOURCE_DIR}/tests/sanitizers/keep_libraries.c")
    link_libraries(dvh_keep_libraries)
  endif()
  message(STATUS "Sanitizers: ${DVH_SANITIZE}")
endif()
