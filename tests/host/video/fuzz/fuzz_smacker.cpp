// Fuzz target: a Smacker file through the header reader and, when the header is accepted, the
// FFmpeg backend (pictures and every track's audio). Whatever the bytes, nothing reads or writes
// outside the file and the buffers it was given, and a header refused leaves the record zero
// where it says so.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "smk_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  smk_header h;
  const int ok = smk_header_parse(data, size, &h);
  if (size < SMK_HEADER_SIZE && (h.version || h.width || h.frames)) std::abort();
  if (!ok) return 0;
  if (h.width < 1 || h.width > SMK_MAX_SIZE || h.height < 1 || h.height > SMK_MAX_SIZE || !h.frames)
    std::abort();
  smk_memory_t memory = {data, uint32_t(size)};
  smk_source_t source;
  smk_memory_source(&source, &memory);
  const smk_backend_t *b = smk_ffmpeg_backend();
  smk_instance *in = b->open(&source, &h, SMK_KIND_VIDEO | SMK_KIND_AUDIO);
  if (!in) return 0;
  std::vector<uint8_t> picture(size_t(h.width) * h.height), palette(768), audio(4096);
  for (int frame = 0; frame < 64 && b->next_video(in, picture.data(), palette.data()); frame++) {
  }
  for (uint32_t t = 0; t < 8; t++)
    for (int piece = 0; piece < 64; piece++) {
      const uint32_t n = b->next_audio(in, t, audio.data(), uint32_t(audio.size()));
      if (n > audio.size()) std::abort();
      if (n == 0) break;
    }
  b->close(in);
  return 0;
}
