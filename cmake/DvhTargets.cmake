# Helpers that keep each folder's CMakeLists short and alike.

# Warnings for the project's own code; third-party code is built with warnings off.
set(DVH_WARNINGS -Wall -Wextra -Wshadow=local -Wformat=2 -Wno-missing-field-initializers)

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt, in name order.
function(dvh_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# dvh_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose folder is on its users' include path.
function(dvh_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${DVH_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# dvh_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [RESOURCE_LOCK ...])
# A GoogleTest executable registered with CTest case by case. Cases that share a resource lock
# (the X display: "x11") never run at the same time.
function(dvh_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${DVH_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE DVH_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
                                             DVH_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS "${A_LABELS}" TIMEOUT 120 RESOURCE_LOCK "${A_RESOURCE_LOCK}")
endfunction()
