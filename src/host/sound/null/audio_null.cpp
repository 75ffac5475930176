// The null audio output: a mixer under its own mutex and no device, no thread. It records what
// it was given, so tests of the DirectSound layer can mix by hand and see the rate it asked for.
#include <mutex>

#include "audio_backend.h"

namespace {

std::mutex s_mutex;
audio_mixer *s_mixer = nullptr;
audio_null_record_t s_record{};

void lock(void *) {
  s_mutex.lock();
}
void unlock(void *) {
  s_mutex.unlock();
}

audio_mixer *null_open(uint32_t rate) {
  if (rate == 0 || s_mixer || s_record.refuse_open) return nullptr;
  const audio_mixer_hooks_t hooks = {nullptr, lock, unlock};
  s_mixer = audio_mixer_create(rate, &hooks);
  if (!s_mixer) return nullptr;
  ++s_record.opens;
  s_record.open_rate = rate;
  return s_mixer;
}

void null_set_rate(uint32_t rate) {
  if (!s_mixer || rate == 0) return;
  ++s_record.rate_calls;
  s_record.last_rate = rate;
  audio_mixer_set_rate(s_mixer, rate);
}

void null_close() {
  if (!s_mixer) return;
  audio_mixer_destroy(s_mixer);
  s_mixer = nullptr;
  ++s_record.closes;
}

const char *null_name() {
  return "null";
}

const audio_backend_t k_backend = {
    .open = null_open,
    .set_rate = null_set_rate,
    .close = null_close,
    .name = null_name,
};

}  // namespace

extern "C" {

const audio_backend_t *null_audio_backend(void) {
  return &k_backend;
}
audio_null_record_t *null_audio_record(void) {
  return &s_record;
}
audio_mixer *null_audio_mixer(void) {
  return s_mixer;
}

}  // extern "C"
