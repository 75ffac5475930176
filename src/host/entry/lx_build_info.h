// Build information and the self-check: the program describing itself as JSON on standard output.
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LX_MAX_CAPABILITIES = 32, LX_CAPABILITY_DETAIL = 200 };

// One probe's outcome.
typedef struct lx_capability_t {
  const char *name;  // a constant text
  int32_t ok;        // 0 or 1
  char detail[LX_CAPABILITY_DETAIL];
} lx_capability_t;

// Counts of the override registry probes, printed as the self-check's "registry" object.
typedef struct lx_registry_counts_t {
  uint32_t selfmod_entries, main_entries, overrides_listed, overrides_linux_applicable,
      overrides_installed_default_settings, lift_hooks, lift_hooks_active;
} lx_registry_counts_t;

typedef struct lx_selfcheck_t {
  lx_capability_t caps[LX_MAX_CAPABILITIES];  // in the order they were made
  int32_t count;
  lx_registry_counts_t registry;
} lx_selfcheck_t;

// Facts of parts of the program that other subsystems supply; see selfcheck_probes.h.
typedef struct lx_build_parts_t {
  int32_t lifted_guest;              // the translated editions are linked in
  int32_t sdl_video;                 // the SDL3 window backend is linked in
  int32_t vulkan_compiled;           // the Vulkan renderer is linked in
  int32_t shader_count;              // SPIR-V shaders in the embedded bundle
  const char *shader_bundle_sha256;  // digest of that bundle, "" without one
  const char *ffmpeg_libraries;      // the video decoder's description of its libraries
  // The libraries the parts talk through, "none" (or null) for a part this build lacks.
  const char *bug_report_transport;  // the problem-report client's HTTPS
  const char *vulkan_loader;         // how the Vulkan renderer finds the loader
  const char *audio_backend;         // the audio output's device layer
} lx_build_parts_t;

// The parts of this build: the stand-ins' facts, with those the entry links itself (the SDL3
// window backend, the translated editions) read from what is linked in.
void lx_build_parts_of_this_build(lx_build_parts_t *parts);
// The audio backend's name as the documents print it ("none" without one).
const char *lx_build_audio_backend(const lx_build_parts_t *parts);

// Prints the build-information document; 0.
int lx_build_info_print(void);
// Runs every probe and prints the self-check document; 0 when every capability holds, else 1.
int lx_selfcheck_run(void);

// Prints the "build" object shared by both documents (no line feed after it).
void lx_print_build(FILE *out, const lx_build_parts_t *parts);
// Prints text as a JSON string: quotes, '"' and '\' escaped, control characters left out.
void lx_print_json_text(FILE *out, const char *text);
// Appends a capability with a formatted detail; calls past the 32nd are ignored.
void lx_selfcheck_cap(lx_selfcheck_t *check, const char *name, int ok, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// Prints the self-check document for the capabilities gathered; 0 when all hold, else 1.
int lx_selfcheck_print(FILE *out, const lx_selfcheck_t *check, const lx_build_parts_t *parts);

// What this build was made from; values are the generated build stamp's.
const char *lx_build_git_commit(void);          // "unknown" when the build had no git
int lx_build_git_dirty(void);                   // 1 when the tree had uncommitted changes
const char *lx_build_source_fingerprint(void);  // SHA-256 over the program's source files
const char *lx_build_contract_sha256(void);     // SHA-256 of the generated-code contract header
int lx_build_contract_schema(void);             // its schema number

#ifdef __cplusplus
}
#endif
