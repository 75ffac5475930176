# The fuzzing build, behind one switch: -DDVH_FUZZ=ON with clang (scripts/fuzz.sh configures it).
# Every file of the project is compiled with libFuzzer's coverage instrumentation and with
# AddressSanitizer and UndefinedBehaviorSanitizer, so that a fuzz target sees and checks the
# whole parser it drives, not only its own file; dvh_fuzz_target links each target with
# libFuzzer. The third-party code built here gets the sanitizers but no coverage: its branches
# are not ours to explore.
option(DVH_FUZZ "Build the fuzz targets with libFuzzer, AddressSanitizer and UBSan (clang only)" OFF)

if(DVH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DVH_FUZZ needs clang (CC=clang-14 CXX=clang++-14); scripts/fuzz.sh sets it up")
  endif()
  # A finding of UBSan stops the run, so that libFuzzer keeps the input as a crash.
  set(DVH_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # The warning flags are gcc's; clang knows some of them under other names.
  add_compile_options(${DVH_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link -Wno-unknown-warning-option)
  add_link_options(${DVH_FUZZ_SANITIZERS})
  foreach(third_party dvh_imgui dvh_squirrel dvh_lzma_sdk)
    # The LZMA SDK reads unaligned words on x86 by design.
    target_compile_options(${third_party} PRIVATE ${DVH_FUZZ_SANITIZERS} -fno-sanitize=alignment)
  endforeach()
endif()
