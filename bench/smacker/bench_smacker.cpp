// Smacker decoding of a generated 640 x 480 version 4 video (every block type: fills, skips,
// two-colour and full blocks, plain and doubled, in runs, through all four trees; 16-bit stereo
// sound): frames per second through the backend, against libavcodec decoding the same video
// packets directly in the same run, and the player's whole SmackDoFrame path into a 16-bit
// destination (decode, changed-tile compare and RGB565 conversion). Not a test.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "smacker_hle.h"
#include "smk_header.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Reads the whole file in 64 KiB pieces. A file that cannot be opened gives an empty vector
// instead of an error, so callers have to notice that themselves.
std::vector<uint8_t> load() {
  std::vector<uint8_t> bytes;
  if (FILE *f = fopen(DVH_BENCH_VIDEO, "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
  }
  return bytes;
}

// The file is read on the first call only. The vector then lives until the program ends, so the
// bare pointers that the benchmarks take from it stay valid.
const std::vector<uint8_t> &video() {
  static const std::vector<uint8_t> bytes = load();
  return bytes;
}

void BM_Backend(benchmark::State &state) {
  smk_memory_t memory = {video().data(), uint32_t(video().size())};
  smk_source_t source;
  smk_memory_source(&source, &memory);
  smk_header h;
  if (!smk_header_parse(memory.bytes, memory.size, &h)) return state.SkipWithError("no video");
  // The picture holds one palette index per pixel; the palette is 256 entries of three bytes, 768
  // in all.
  std::vector<uint8_t> picture(size_t(h.width) * h.height), palette(768);
  const smk_backend_t *b = smk_ffmpeg_backend();
  int64_t frames = 0;
  // One iteration is a whole pass over the video, from open to close, so the cost of opening the
  // decoder is part of the time. Items are frames, not passes.
  for (auto _ : state) {
    smk_instance *in = b->open(&source, &h, SMK_KIND_VIDEO);
    while (b->next_video(in, picture.data(), palette.data())) frames++;
    b->close(in);
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Backend)->Unit(benchmark::kMillisecond)->UseRealTime();

// The video packets of the same file, demuxed once, decoded straight by libavcodec.
struct Packets {
  std::vector<AVPacket *> list;
  // Allocated before the constructor's body runs, so it exists even when the input fails to open;
  // the benchmark tells that case by the empty list.
  AVCodecParameters *params = avcodec_parameters_alloc();
  Packets() {
    AVFormatContext *fmt = nullptr;
    const std::string path = DVH_BENCH_VIDEO;
    if (avformat_open_input(&fmt, path.c_str(), av_find_input_format("smk"), nullptr) < 0) return;
    avformat_find_stream_info(fmt, nullptr);
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The stream's parameters are freed with the input below, so the decoder needs its own copy.
    avcodec_parameters_copy(params, fmt->streams[v]->codecpar);
    for (AVPacket *p = av_packet_alloc(); av_read_frame(fmt, p) >= 0; p = av_packet_alloc()) {
      // The clone holds its own reference to the data, which therefore outlives both `p` and the
      // closed input. Packets of other streams, such as sound, are dropped.
      if (p->stream_index == v) list.push_back(av_packet_clone(p));
      av_packet_free(&p);
    }
    avformat_close_input(&fmt);
  }
};

void BM_LibavcodecDirect(benchmark::State &state) {
  // Static, because the library may call this function several times while it settles on an
  // iteration count; demuxing happens once and outside the timed loop.
  static Packets packets;
  if (packets.list.empty()) return state.SkipWithError("no packets");
  const AVCodec *codec = avcodec_find_decoder(packets.params->codec_id);
  AVFrame *frame = av_frame_alloc();
  std::vector<uint8_t> picture(size_t(packets.params->width) * packets.params->height), palette(768);
  int64_t frames = 0;
  for (auto _ : state) {
    // A new context for each pass starts the decoder without the previous pass's picture or
    // palette, and matches the backend's open and close per pass.
    AVCodecContext *c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, packets.params);
    avcodec_open2(c, codec, nullptr);
    for (AVPacket *p : packets.list) {
      avcodec_send_packet(c, p);
      while (avcodec_receive_frame(c, frame) == 0) {
        // The same copy out the backend makes.
        for (int y = 0; y < frame->height; y++)
          memcpy(picture.data() + size_t(y) * frame->width, frame->data[0] + y * frame->linesize[0],
                 size_t(frame->width));
        // For a palettised frame data[1] holds 256 native-endian 32-bit ARGB entries. The shifts
        // keep red, green and blue in that order: 0xFF102030 is stored as 10 20 30.
        const uint32_t *pal = reinterpret_cast<const uint32_t *>(frame->data[1]);
        for (int i = 0; i < 256; i++) {
          palette[3 * i] = uint8_t(pal[i] >> 16);
          palette[3 * i + 1] = uint8_t(pal[i] >> 8);
          palette[3 * i + 2] = uint8_t(pal[i]);
        }
        av_frame_unref(frame);
        frames++;
      }
    }
    avcodec_free_context(&c);
  }
  av_frame_free(&frame);
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_LibavcodecDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// Guest memory for the player: one host buffer.
constexpr uint32_t kBase = 0x100000, kSize = 0x800000;
// Guest address `a` lives at g_mem[a - kBase], so kBase itself is the first byte.
std::vector<uint8_t> g_mem(kSize);
uint32_t g_next = kBase;
smk_memory_t g_memory;

smk_platform_t platform() {
  smk_platform_t t{};
  // The end is computed in 64 bits so that it cannot wrap: with a = 0xFFFFFFF0 and n = 0x20 a
  // 32-bit sum would be 0x10 and pass the upper check.
  t.resolve = [](void *, uint32_t a, uint32_t n, int) -> void * {
    return a >= kBase && uint64_t(a) + n <= uint64_t(kBase) + kSize ? g_mem.data() + (a - kBase) : nullptr;
  };
  t.alloc = [](void *, uint32_t n) {
    const uint32_t a = g_next;
    // Sizes round up to 16 bytes, which keeps each block aligned: 10 takes 16 and 17 takes 32.
    g_next += (n + 15) & ~15u;
    // Cleared on each allocation, since the benchmark rewinds g_next and hands the same bytes out
    // again.
    memset(g_mem.data() + (a - kBase), 0, n);
    return a;
  };
  // Nothing is given back here; memory is reclaimed only when the benchmark moves g_next back.
  t.release = [](void *, uint32_t) {};
  t.backend = smk_ffmpeg_backend();
  // The path is ignored and each open reads g_memory, which must therefore be filled in before the
  // first open.
  t.open_path = [](void *, const char *, smk_source_t *s) {
    smk_memory_source(s, &g_memory);
    return 1;
  };
  return t;
}

void BM_SmackDoFrame16(benchmark::State &state) {
  g_memory = {video().data(), uint32_t(video().size())};
  const smk_platform_t t = platform();
  smacker_hle_install(&t);
  g_next = kBase;
  const uint32_t name = t.alloc(nullptr, 16);
  // Nine characters and the terminating zero.
  memcpy(g_mem.data() + (name - kBase), "bench.smk", 10);
  // 1280 bytes a row is 640 pixels of 16 bits, for 480 rows.
  const uint32_t buffer = t.alloc(nullptr, 1280 * 480);
  int64_t frames = 0;
  for (auto _ : state) {
    uint32_t open_args[3] = {name, 0, 0};
    const uint32_t record = smacker_hle_call(0, open_args);
    uint32_t to[7] = {record, 0, 0, 1280, 480, buffer, 0xC0000000u};
    smacker_hle_call(10, to);
    uint32_t count;
    // The frame count is read from byte 12 of the record in guest memory.
    memcpy(&count, g_mem.data() + (record + 12 - kBase), 4);
    for (uint32_t f = 0; f < count; f++) {
      uint32_t r[2] = {record, 0};
      smacker_hle_call(7, r);  // SmackDoFrame
      smacker_hle_call(8, r);  // SmackToBufferRect
      smacker_hle_call(5, r);  // SmackNextFrame
      frames++;
    }
    uint32_t c[1] = {record};
    smacker_hle_call(1, c);
    // Drops what this pass allocated but keeps the name and the destination. The buffer's 614400
    // bytes are a multiple of 16, so this is exactly where its allocation ended.
    g_next = buffer + 1280 * 480;
  }
  smacker_hle_shutdown();
  state.SetItemsProcessed(frames);
  // Speed as a multiple of 15 frames per second: 3000 frames in 2 seconds give 3000 / 15 / 2 =
  // 100.
  state.counters["x15fps"] = benchmark::Counter(double(frames) / 15.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmackDoFrame16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
