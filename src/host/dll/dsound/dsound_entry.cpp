// DirectSoundCreate for the guest: the guest services the layer works through (guest memory, the
// guest heap, one host thunk per method) and the first call's install.
#include <cstdint>

#include "dsound.h"
#include "gm_memory.h"
#include "ht_thunk.h"
#include "lx_crash.h"
#include "lx_log.h"

namespace {

struct Entry {
  int headless;
  const audio_backend_t *output;  // null: SDL3's
  int installed;
};
Entry s_entry;

void *guest_resolve(void *, uint32_t address, uint32_t length, int write) {
  if (write) return gm_ptr_checked(address, length, 1);
  return gm_ptr_checked(address, length, 0);
}

uint32_t guest_alloc(void *, uint32_t size) {
  return gm_heap_alloc(size, 1);
}

void guest_release(void *, uint32_t address) {
  gm_heap_free(address);
}

// Every guest call of a method lands here with its number as the thunk's user value.
uint64_t method_call(const uint32_t *args, void *user) {
  const uint32_t number = uint32_t(reinterpret_cast<uintptr_t>(user));
  lx_crash_audio_stage(number == 23   ? LX_AUDIO_BUFFER_LOCK
                       : number == 31 ? LX_AUDIO_BUFFER_UNLOCK
                                      : LX_AUDIO_DSOUND_METHOD);
  return dsound_compat_call(number, args);
}

uint32_t method_address(void *, uint32_t index) {
  return ht_register(dsound_method_name(index), method_call, dsound_method_words(index), HT_STDCALL,
                     reinterpret_cast<void *>(uintptr_t(index)));
}

const dsound_host_t k_host = {nullptr, guest_resolve, guest_alloc, guest_release, method_address, nullptr};

}  // namespace

extern "C" {

uint64_t d_DirectSoundCreate(const uint32_t *args, void *) {
  if (!s_entry.installed) {
    const audio_backend_t *output = s_entry.output ? s_entry.output : sdl_audio_backend();
    // The headless flag travels to the output's driver choice: no environment is written while
    // guest threads run.
    sdl_audio_set_headless(s_entry.headless);
    lx_crash_audio_stage(LX_AUDIO_DEVICE_OPEN);
    if (!dsound_compat_install(output, &k_host)) {
      lx_log("Linux DSOUND", "the DirectSound layer could not be installed");
      return DSERR_NODRIVER;
    }
    s_entry.installed = 1;
  }
  return dsound_compat_call(0, args);
}

void lx_dsound_set_headless(int headless) {
  s_entry.headless = headless != 0;
}

void lx_dsound_set_output(const audio_backend_t *output) {
  s_entry.output = output;
}

void hle_dsound_shutdown(void) {
  if (s_entry.installed) dsound_compat_shutdown();
  s_entry.installed = 0;
}

}  // extern "C"
