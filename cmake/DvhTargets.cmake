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
  target_link_libraries(${name} PRIVATE ${A_DEPS} dvh_test_offline_updater GTest::gtest GTest::gmock
                                         GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE DVH_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
                                             DVH_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT ${DVH_TEST_TIMEOUT} RESOURCE_LOCK "${A_RESOURCE_LOCK}")
  # The labels come from a file CTest reads after the discovered list: in the discovery's flat
  # list of properties a second label would take the place of the properties after it.
  if(A_LABELS)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# dvh_fuzz_target(NAME SOURCES ... DEPS ... SEEDS file-or-folder... [RUNS N] [MAX_LEN BYTES] [FIXTURES target...]
#                  [LABELS ...])
# A fuzz target. The inputs kept under "regressions/NAME" beside its CMakeLists.txt (each one a
# fault once found) join its seeds. In the fuzzing build (DVH_FUZZ) a libFuzzer binary, run by
# scripts/fuzz.sh over a copy of its seeds; in the others linked with the project's stand-alone
# driver and run briefly by CTest over the seeds and random mutations of them.
function(dvh_fuzz_target name)
  cmake_parse_arguments(A "" "RUNS;MAX_LEN" "SOURCES;DEPS;SEEDS;LABELS;FIXTURES" ${ARGN})
  if(NOT A_RUNS)
    set(A_RUNS 2000)
  endif()
  set(regressions "${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name}")
  if(IS_DIRECTORY "${regressions}")
    list(APPEND A_SEEDS "${regressions}")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${DVH_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz")
  if(A_FIXTURES)
    add_dependencies(${name} ${A_FIXTURES})
  endif()
  if(DVH_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # What scripts/fuzz.sh needs: the binary, the longest input worth trying (0: libFuzzer
    # guesses from the seeds) and the seeds, one a line.
    if(NOT A_MAX_LEN)
      set(A_MAX_LEN 0)
    endif()
    string(JOIN "\n" seed_lines ${A_SEEDS})
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz/${name}.txt"
         CONTENT "$<TARGET_FILE:${name}>\n${A_MAX_LEN}\n${seed_lines}\n")
  else()
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_driver.cpp")
    add_test(NAME ${name} COMMAND ${name} --runs=${A_RUNS} ${A_SEEDS})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS};fuzz" TIMEOUT ${DVH_TEST_TIMEOUT})
  endif()
endfunction()

# dvh_fuzz_seed_writer(NAME OUT folder SOURCES ... DEPS ... [INCLUDES ...]): the program NAME
# that writes fuzz seeds into the folder through the product's own writers, and the target
# NAME_done that runs it, for a fuzz target's FIXTURES.
function(dvh_fuzz_seed_writer name)
  cmake_parse_arguments(A "" "OUT" "SOURCES;DEPS;INCLUDES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${DVH_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz" ${A_INCLUDES})
  add_custom_command(OUTPUT "${A_OUT}.stamp"
    COMMAND ${name} "${A_OUT}"
    COMMAND ${CMAKE_COMMAND} -E touch "${A_OUT}.stamp"
    DEPENDS ${name}
    COMMENT "Writing the fuzz seeds of ${name}")
  add_custom_target(${name}_done DEPENDS "${A_OUT}.stamp")
endfunction()

# dvh_launcher_pictures(TARGET): the launcher's pictures in "assets/launcher" beside the target's
# file, where the launcher looks for them; copied again whenever a picture is drawn again, with
# its permissions as well as its bytes.
function(dvh_launcher_pictures target)
  set(DVH_LAUNCHER_PICTURES_DIR "${CMAKE_BINARY_DIR}/launcher/app/art/pictures")
  # No output folder is set anywhere: a program's file is in the folder it was made in.
  get_target_property(folder ${target} BINARY_DIR)
  set(copies "")
  foreach(name header-art.png sponsor-heart.png)
    set(copy "${folder}/assets/launcher/${name}")
    add_custom_command(OUTPUT "${copy}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}/assets/launcher"
      COMMAND ${CMAKE_COMMAND} -E copy "${DVH_LAUNCHER_PICTURES_DIR}/${name}" "${copy}"
      DEPENDS "${DVH_LAUNCHER_PICTURES_DIR}/${name}"
      VERBATIM)
    list(APPEND copies "${copy}")
  endforeach()
  add_custom_target(${target}_pictures DEPENDS ${copies})
  add_dependencies(${target}_pictures launcher_pictures)
  add_dependencies(${target} ${target}_pictures)
endfunction()
