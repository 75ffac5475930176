// The build facts come from the build itself: the compiler's and C library's own macros, the
// SDL library loaded, and the stamp the build generates from git and the sources.
#include "lx_build_info.h"

#include <SDL3/SDL_version.h>
#include <vulkan/vulkan_core.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lx_sdl.h"
#include "lx_spine.h"
#include "selfcheck_probes.h"

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

#ifndef DVH_VERSION
#error "DVH_VERSION must come from the build"
#endif
#ifndef DVH_BUILD_CONFIG
// Keeps the config field a valid string when the build names no configuration.
#define DVH_BUILD_CONFIG "unknown"
#endif

namespace {

// Two steps are needed because # does not expand its argument. With __GLIBC__ defined as 2,
// DVH_STR gives "2", while DVH_STR2 alone would give "__GLIBC__".
#define DVH_STR2(x) #x
#define DVH_STR(x) DVH_STR2(x)

#if defined(__clang__)
// Clang is tested first because it defines __GNUC__ as well.
constexpr const char *k_compiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char *k_compiler = "GNU " __VERSION__;
#else
constexpr const char *k_compiler = "unknown";
#endif

#if defined(__x86_64__)
constexpr const char *k_target = "linux-x86_64";
#elif defined(__aarch64__)
constexpr const char *k_target = "linux-aarch64";
#else
constexpr const char *k_target = "linux-unknown";
#endif

#if defined(__GLIBC__)
// The baseline is the glibc version of the headers at compile time; glibc_runtime() asks the
// library loaded now, so the two can differ.
constexpr const char *k_glibc_baseline = DVH_STR(__GLIBC__) "." DVH_STR(__GLIBC_MINOR__);
const char *glibc_runtime() {
  return gnu_get_libc_version();
}
#else
constexpr const char *k_glibc_baseline = "none";
const char *glibc_runtime() {
  return "none";
}
#endif

// Null and empty text both become "none", so these fields never print as blank.
const char *or_none(const char *text) {
  return text && *text ? text : "none";
}

const char *tf(int value) {
  return value ? "true" : "false";
}

}  // namespace

// Writes one quoted JSON string. Null gives "", quotes and backslashes gain a backslash, and
// control characters are dropped, so a line break inside the text disappears.
extern "C" void lx_print_json_text(FILE *out, const char *text) {
  std::fputc('"', out);
  // Read as unsigned so that UTF-8 bytes from 128 up are not taken for negative values and dropped
  // by the test below 32.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; ++p) {
    if (*p < 32) continue;
    if (*p == '"' || *p == '\\') std::fputc('\\', out);
    std::fputc(*p, out);
  }
  std::fputc('"', out);
}

// Writes only the "build" member, with no comma or line break after its closing brace. The caller
// supplies the enclosing object and whatever follows.
extern "C" void lx_print_build(FILE *out, const lx_build_parts_t *parts) {
  // SDL packs its version as major * 1000000 + minor * 1000 + micro, so 3002010 is printed as
  // 3.2.10. This is the loaded library; the header version is printed beside it.
  const int sdl = SDL_GetVersion();
  std::fprintf(out, "  \"build\": {\n");
  std::fprintf(out, "    \"version\": \"%s\", \"git_commit\": ", DVH_VERSION);
  lx_print_json_text(out, lx_build_git_commit());
  std::fprintf(out, ", \"git_dirty\": %s,\n", tf(lx_build_git_dirty()));
  std::fprintf(out, "    \"source_fingerprint\": \"%s\",\n", lx_build_source_fingerprint());
  std::fprintf(out, "    \"compiler\": ");
  lx_print_json_text(out, k_compiler);
  std::fprintf(out, ", \"target\": \"%s\", \"config\": ", k_target);
  lx_print_json_text(out, DVH_BUILD_CONFIG);
  std::fprintf(out, ",\n");
  std::fprintf(out, "    \"bug_report_transport\": ");
  lx_print_json_text(out, or_none(parts->bug_report_transport));
  std::fprintf(out, ",\n");
  std::fprintf(out, "    \"glibc_baseline\": \"%s\", \"glibc_runtime\": ", k_glibc_baseline);
  lx_print_json_text(out, glibc_runtime());
  std::fprintf(out, ", \"contract_sha256\": \"%s\", \"contract_schema\": %d,\n", lx_build_contract_sha256(),
               lx_build_contract_schema());
  std::fprintf(out, "    \"sdl_version\": \"%d.%d.%d\", \"sdl_headers\": \"%d.%d.%d\",\n", sdl / 1000000,
               sdl / 1000 % 1000, sdl % 1000, SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION);
  std::fprintf(out, "    \"lifted_guest\": %s,\n", tf(parts->lifted_guest));
  std::fprintf(out, "    \"sdl_video\": %s,\n", tf(parts->sdl_video));
  std::fprintf(
      out,
      "    \"vulkan\": {\"compiled\": %s, \"api_baseline\": \"1.2\", \"headers_version\": \"%u.%u.%u\", "
      "\"loader\": \"%s\", \"shader_count\": %d, \"shader_bundle_sha256\": ",
      tf(parts->vulkan_compiled), VK_API_VERSION_MAJOR(VK_HEADER_VERSION_COMPLETE),
      VK_API_VERSION_MINOR(VK_HEADER_VERSION_COMPLETE), VK_API_VERSION_PATCH(VK_HEADER_VERSION_COMPLETE),
      or_none(parts->vulkan_loader), parts->shader_count);
  lx_print_json_text(out, parts->shader_bundle_sha256);
  std::fprintf(out, "},\n");
  const char *libs = parts->ffmpeg_libraries ? parts->ffmpeg_libraries : "";
  // The opening parenthesis matters: "(GPL" does not occur inside "(LGPL", whereas plain "GPL"
  // would. An empty list gives false, because at least one LGPL entry is required.
  const bool lgpl_only = std::strstr(libs, "(LGPL") && !std::strstr(libs, "(GPL");
  std::fprintf(out, "    \"ffmpeg\": {\"enabled\": %s, \"lgpl_only\": %s, \"libraries\": ",
               tf(entry_ffmpeg_enabled()), tf(lgpl_only));
  lx_print_json_text(out, libs);
  std::fprintf(out, "}\n  }");
}

// The two assignments come last so that they override whatever entry_build_parts stored in those
// fields. lx_build_info_print passes a struct it has not initialised, so the remaining fields
// depend on entry_build_parts.
extern "C" void lx_build_parts_of_this_build(lx_build_parts_t *parts) {
  entry_build_parts(parts);
  parts->sdl_video = lx_sdl_backend() != nullptr;
  parts->lifted_guest = lx_lift_get(0) != nullptr;
}

extern "C" const char *lx_build_audio_backend(const lx_build_parts_t *parts) {
  return or_none(parts->audio_backend);
}

// Wraps the build member in a complete JSON object on standard output. The parts must be gathered
// before printing starts, and the result is 0 regardless of what they contain.
extern "C" int lx_build_info_print(void) {
  lx_build_parts_t parts;
  lx_build_parts_of_this_build(&parts);
  std::printf("{\n  \"schema\": 1,\n");
  lx_print_build(stdout, &parts);
  std::printf("\n}\n");
  std::fflush(stdout);
  return 0;
}
