# Every third-party library the program uses, as imported or project-built targets:
#   dvh::sdl3 dvh::imgui dvh::squirrel dvh::nanosvg dvh::lzma_sdk dvh::stb
#   dvh::vulkan_headers dvh::ffmpeg dvh::openssl dvh::libzip dvh::zlib (dvh::libdeflate: peers only)
# The Vulkan loader is never linked: SDL3 loads it at run time.

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

if(NOT EXISTS "${DVH_DEPS_PREFIX}/lib/cmake/SDL3")
  message(FATAL_ERROR "SDL3 not found under ${DVH_DEPS_PREFIX}: run scripts/setup.sh first")
endif()
find_package(SDL3 REQUIRED CONFIG PATHS "${DVH_DEPS_PREFIX}" NO_DEFAULT_PATH)
add_library(dvh::sdl3 ALIAS SDL3::SDL3-shared)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
add_library(dvh::ffmpeg ALIAS PkgConfig::FFMPEG)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
add_library(dvh::libzip ALIAS PkgConfig::LIBZIP)
# A peer of the DEFLATE decoder and CRC-32 in tests and benches only: no program links it.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
add_library(dvh::libdeflate ALIAS PkgConfig::LIBDEFLATE)
# The report scrubber's regular-expression peer in its bench only: no program links it.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
add_library(dvh::pcre2 ALIAS PkgConfig::PCRE2)

add_library(dvh_openssl INTERFACE)
target_link_libraries(dvh_openssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
add_library(dvh::openssl ALIAS dvh_openssl)
add_library(dvh::zlib ALIAS ZLIB::ZLIB)

# Headers only: Vulkan's API headers (the loader comes through SDL3) and stb.
add_library(dvh_vulkan_headers INTERFACE)
target_compile_definitions(dvh_vulkan_headers INTERFACE VK_NO_PROTOTYPES)
add_library(dvh::vulkan_headers ALIAS dvh_vulkan_headers)
add_library(dvh_stb INTERFACE)
target_include_directories(dvh_stb SYSTEM INTERFACE /usr/include/stb)
add_library(dvh::stb ALIAS dvh_stb)

set(_src "${DVH_DEPS_PREFIX}/src")

add_library(dvh_imgui STATIC
  "${_src}/imgui/imgui.cpp" "${_src}/imgui/imgui_draw.cpp" "${_src}/imgui/imgui_tables.cpp"
  "${_src}/imgui/imgui_widgets.cpp" "${_src}/imgui/imgui_demo.cpp"
  "${_src}/imgui/backends/imgui_impl_sdl3.cpp" "${_src}/imgui/backends/imgui_impl_sdlrenderer3.cpp")
target_include_directories(dvh_imgui SYSTEM PUBLIC "${_src}/imgui" "${_src}/imgui/backends")
target_link_libraries(dvh_imgui PUBLIC SDL3::SDL3-shared)
target_compile_options(dvh_imgui PRIVATE -w)
add_library(dvh::imgui ALIAS dvh_imgui)

# Squirrel is built from a copy of Debian's pristine source with the project's patches
# (cmake/squirrel/*.patch, applied in name order). The copy is made again whenever a patch or the
# source changes; a patch that does not apply stops the configure.
set(_sq_pristine "${_src}/squirrel")
set(_sq_copy "${CMAKE_BINARY_DIR}/squirrel-patched")
file(GLOB _sq_patches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/squirrel/*.patch")
list(SORT _sq_patches)
# A changed patch runs the configure again, which makes a fresh copy.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_sq_patches})
set(_sq_stamp_text "${_sq_pristine}\n")
foreach(_sq_patch IN LISTS _sq_patches)
  file(SHA256 "${_sq_patch}" _sq_hash)
  string(APPEND _sq_stamp_text "${_sq_patch} ${_sq_hash}\n")
endforeach()
set(_sq_stamp "${_sq_copy}/.patched")
set(_sq_old_stamp "")
if(EXISTS "${_sq_stamp}")
  file(READ "${_sq_stamp}" _sq_old_stamp)
endif()
if(NOT _sq_old_stamp STREQUAL _sq_stamp_text)
  file(REMOVE_RECURSE "${_sq_copy}")
  file(MAKE_DIRECTORY "${_sq_copy}")
  file(COPY "${_sq_pristine}/include" "${_sq_pristine}/squirrel" "${_sq_pristine}/sqstdlib"
       DESTINATION "${_sq_copy}")
  foreach(_sq_patch IN LISTS _sq_patches)
    get_filename_component(_sq_name "${_sq_patch}" NAME)
    execute_process(COMMAND patch -p1 --forward --batch --no-backup-if-mismatch -s -i "${_sq_patch}"
                    WORKING_DIRECTORY "${_sq_copy}" RESULT_VARIABLE _sq_result
                    OUTPUT_VARIABLE _sq_out ERROR_VARIABLE _sq_out)
    if(NOT _sq_result EQUAL 0)
      file(REMOVE_RECURSE "${_sq_copy}")
      message(FATAL_ERROR "Squirrel patch ${_sq_name} does not apply:\n${_sq_out}")
    endif()
  endforeach()
  file(WRITE "${_sq_stamp}" "${_sq_stamp_text}")
endif()

file(GLOB _sq_sources "${_sq_copy}/squirrel/*.cpp" "${_sq_copy}/sqstdlib/*.cpp")
add_library(dvh_squirrel STATIC ${_sq_sources})
target_include_directories(dvh_squirrel SYSTEM PUBLIC "${_sq_copy}/include")
target_include_directories(dvh_squirrel PRIVATE "${_sq_copy}/squirrel")
# 64-bit integers and 32-bit floats for the library and everything that includes its headers.
target_compile_definitions(dvh_squirrel PUBLIC _SQ64)
# Its memory functions are the script heap's hooks (dvh_script_heap); heap refusals are C++
# exceptions thrown through the interpreter's frames, so it keeps exceptions and unwind tables.
target_compile_definitions(dvh_squirrel PRIVATE SQ_EXCLUDE_DEFAULT_MEMFUNCTIONS)
target_compile_options(dvh_squirrel PRIVATE -w -fno-strict-aliasing -fexceptions -funwind-tables)
target_link_libraries(dvh_squirrel PUBLIC dvh_script_heap)
# The instruction loop's speed swings by a sixth with where the linker happens to place it inside a
# cache line; starting its file's functions on a line fixes that placement from build to build (the
# rest of the program's layout can still move its speed by as much).
set_source_files_properties("${_sq_copy}/squirrel/sqvm.cpp" PROPERTIES COMPILE_OPTIONS -falign-functions=64)
# In the fuzzing build the interpreter gets coverage as well: the script VM's fuzz target drives
# the compiler and the instruction loop themselves.
if(DVH_FUZZ)
  target_compile_options(dvh_squirrel PRIVATE -fsanitize=fuzzer-no-link)
endif()
# Its "type" macro collides with C++20's <compare>; the library is C++11 code.
set_target_properties(dvh_squirrel PROPERTIES CXX_STANDARD 14)
add_library(dvh::squirrel ALIAS dvh_squirrel)

add_library(dvh_nanosvg INTERFACE)
target_include_directories(dvh_nanosvg SYSTEM INTERFACE "${_src}/nanosvg/src")
add_library(dvh::nanosvg ALIAS dvh_nanosvg)

# The 7z C decoder: archive reading, LZMA, LZMA2, PPMd, the branch and delta filters, CRC.
set(_lz "${_src}/lzma/C")
add_library(dvh_lzma_sdk STATIC
  "${_lz}/7zAlloc.c" "${_lz}/7zArcIn.c" "${_lz}/7zBuf.c" "${_lz}/7zBuf2.c" "${_lz}/7zCrc.c"
  "${_lz}/7zCrcOpt.c" "${_lz}/7zDec.c" "${_lz}/7zFile.c" "${_lz}/7zStream.c" "${_lz}/Bcj2.c"
  "${_lz}/Bra.c" "${_lz}/Bra86.c" "${_lz}/BraIA64.c" "${_lz}/CpuArch.c" "${_lz}/Delta.c"
  "${_lz}/Lzma2Dec.c" "${_lz}/LzmaDec.c" "${_lz}/Ppmd7.c" "${_lz}/Ppmd7Dec.c")
target_include_directories(dvh_lzma_sdk SYSTEM PUBLIC "${_lz}")
target_compile_definitions(dvh_lzma_sdk PUBLIC Z7_PPMD_SUPPORT)
target_compile_options(dvh_lzma_sdk PRIVATE -w)
# The SDK reads unaligned words on purpose on CPUs that allow it, x86-64 among them.
if(DVH_SANITIZE MATCHES "undefined")
  target_compile_options(dvh_lzma_sdk PRIVATE -fno-sanitize=alignment)
endif()
add_library(dvh::lzma_sdk ALIAS dvh_lzma_sdk)
