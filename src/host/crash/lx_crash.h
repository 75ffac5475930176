// The crash reporter: when the process faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) it
// writes a short report to standard error and into the run's log: the signal, the host and
// guest program counters, the guest thread and function, the last import the game called,
// the presentation and audio stages, the code addresses found on the stack and, for a fault
// in the program's own code, a symbolised backtrace. Addresses come with the load base so that
// tools/linux_symbolize.sh can turn them into source lines afterwards.
//
// The handler allocates nothing: it builds its texts in static buffers and writes them with
// write(2). Other modules keep it informed through the cheap setters below.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Where the presentation code is.
typedef enum lx_present_stage_t {
  LX_PRESENT_NONE = 0,
  LX_PRESENT_BEGIN = 1,
  LX_PRESENT_TEXTURE_LOCK = 2,
  LX_PRESENT_TEXTURE_UPLOAD = 3,
  LX_PRESENT_RENDER_CLEAR = 4,
  LX_PRESENT_RENDER_TEXTURE = 5,
  LX_PRESENT_RENDER_PRESENT = 6,
  LX_PRESENT_EVENT_PUMP = 7,
  LX_PRESENT_FRAME_HOOK = 8,
  LX_PRESENT_END = 9,
} lx_present_stage_t;

// Where the audio code is.
typedef enum lx_audio_stage_t {
  LX_AUDIO_NONE = 0,
  LX_AUDIO_DEVICE_OPEN = 1,
  LX_AUDIO_STREAM_THREAD = 2,
  LX_AUDIO_GUEST_AUDIO_THREAD = 3,
  LX_AUDIO_BUFFER_LOCK = 4,
  LX_AUDIO_BUFFER_UNLOCK = 5,
  LX_AUDIO_DSOUND_METHOD = 6,
} lx_audio_stage_t;

// "none", "PRESENT_BEGIN", ... ; "?" out of range.
const char *lx_crash_present_stage_name(int stage);
// "none", "AUDIO_DEVICE_OPEN", ... ; "?" out of range.
const char *lx_crash_audio_stage_name(int stage);

// Records the program's load base and code range, loads what backtrace needs, gives the
// calling thread a 64 KiB alternate signal stack and installs the handler for the five fault
// signals. Logs "handler installed, ..." on channel "crash". Called once, on the main thread,
// right after the log is opened.
void lx_crash_install(void);
// Gives the calling thread an alternate signal stack of its own (threads made later need one
// to report a stack overflow); nothing when it has one.
void lx_crash_thread_stack(void);

// Setters: single stores, cheap enough for every import call and frame step.
void lx_crash_import(uint32_t guest_address);  // the import thunk the game called last
void lx_crash_present_stage(int stage);
void lx_crash_audio_stage(int stage);
// The calling thread's guest thread id (0 for the main guest thread) and entry address.
void lx_crash_thread_started(uint32_t guest_thread_id, uint32_t entry);
void lx_crash_thread_ended(void);

// Tells whether a guest address lies in the guard area behind an engine heap (the engine
// heaps register it); unset, no fault counts as a guard hit.
typedef int (*lx_crash_guard_fn)(uint32_t guest_address);
void lx_crash_set_guard_probe(lx_crash_guard_fn probe);

// Builds the same report (signal code 0) and, for a descriptor of 0 or more, writes it and the
// code addresses of the caller's own stack there, then the backtrace when host_ip lies in the
// program's code. Returns 1.
int lx_crash_report(int fd, int signal_number, uint64_t fault_address, uint64_t host_ip);

#ifdef __cplusplus
}
#endif
