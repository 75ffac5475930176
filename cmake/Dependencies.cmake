# Every third-party library the program uses, as imported or project-built targets:
#   dvh::sdl3 dvh::imgui dvh::squirrel dvh::nanosvg dvh::lzma_sdk dvh::stb
#   dvh::vulkan_headers dvh::ffmpeg dvh::openssl dvh::libzip dvh::zlib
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

file(GLOB _sq_sources "${_src}/squirrel/squirrel/*.cpp" "${_src}/squirrel/sqstdlib/*.cpp")
add_library(dvh_squirrel STATIC ${_sq_sources})
target_include_directories(dvh_squirrel SYSTEM PUBLIC "${_src}/squirrel/include")
target_include_directories(dvh_squirrel PRIVATE "${_src}/squirrel/squirrel")
target_compile_options(dvh_squirrel PRIVATE -w -fno-strict-aliasing)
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
