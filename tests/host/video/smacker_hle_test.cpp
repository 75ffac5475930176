// The Smacker player over a test platform: guest memory in a host buffer, the generated videos
// in memory, a manual clock and the real mixer.
#include "smacker_hle.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio_mixer.h"
#include "smk_fixture.h"

using smk_test::fixture_path;
using smk_test::read_file;

namespace {

// Guest addresses run from BASE up to, but not including, BASE + SIZE, a window of 4 MiB. DEVICE
// lies below it, so it serves purely as a handle and would not resolve as memory.
enum : uint32_t { BASE = 0x100000, SIZE = 0x400000, DEVICE = 0x5000 };

struct Platform {
  std::vector<uint8_t> mem = std::vector<uint8_t>(SIZE);
  // Moves forward only. A released block is noted in the released list but not handed out again,
  // so a test can still look at a closed record, and consecutive allocations are neighbours in
  // guest memory.
  uint32_t next = BASE + 0x1000;
  std::vector<uint32_t> released;
  // Owns each opened video for as long as the platform lives. Opening a name again replaces, and
  // so destroys, the earlier Video under that name, which is why tests close a record before
  // reopening its name.
  std::map<std::string, std::unique_ptr<smk_test::Video>> files;
  // Microseconds: the pacing test adds 65000 and then 1000 to reach a 66 ms frame. Time stands
  // still unless a test moves it, so results don't depend on the speed of the host.
  uint64_t clock = 1000000;
  audio_mixer *mixer = audio_mixer_create(44100, nullptr);
  std::vector<std::string> lines;
  std::vector<uint32_t> frames_shown;

  ~Platform() { audio_mixer_destroy(mixer); }
  // Does no range check. The resolve callback checks before calling this; tests pass addresses
  // that came from alloc_block or from an open record.
  uint8_t *at(uint32_t a) { return mem.data() + (a - BASE); }
  uint32_t rd32(uint32_t a) {
    uint32_t v;
    memcpy(&v, at(a), 4);
    return v;
  }
  uint32_t string(const char *s) {
    const uint32_t a = alloc_block(uint32_t(strlen(s) + 1));
    memcpy(at(a), s, strlen(s) + 1);
    return a;
  }
  // Returns zeroed memory and rounds the step up to 16 bytes: a 5-byte string moves next by 16,
  // while a block of 3072 bytes is followed directly by the next one.
  uint32_t alloc_block(uint32_t n) {
    const uint32_t a = next;
    next += (n + 15) & ~15u;
    memset(at(a), 0, n);
    return a;
  }
};

// The callbacks are lambdas without captures, as plain function pointers need, and they ignore
// their context argument, so they reach the current test's state through this pointer. It is valid
// only between SetUp and the end of TearDown.
Platform *P;

smk_platform_t table() {
  smk_platform_t t{};
  t.resolve = [](void *, uint32_t a, uint32_t n, int) -> void * {
    // The end is summed in 64 bits so that it can't wrap. With a = 0xFFFFFFF0 and n = 0x20 a
    // 32-bit sum would be 0x10 and pass; here it is 0x100000010 and is refused. A range ending
    // exactly at BASE + SIZE is accepted.
    if (a < BASE || uint64_t(a) + n > uint64_t(BASE) + SIZE) return nullptr;
    return P->at(a);
  };
  t.alloc = [](void *, uint32_t n) { return P->alloc_block(n); };
  t.release = [](void *, uint32_t a) { P->released.push_back(a); };
  t.backend = smk_ffmpeg_backend();
  t.open_path = [](void *, const char *name, smk_source_t *s) {
    auto v = std::make_unique<smk_test::Video>(name);
    if (v->bytes.empty()) return 0;
    *s = v->source;
    // Moving the pointer leaves the Video itself where it is on the heap, so the source copied out
    // just before still belongs to a live object. After this line v is empty.
    P->files[name] = std::move(v);
    return 1;
  };
  t.mixer_for_device = [](void *, uint32_t d) { return d == DEVICE ? P->mixer : nullptr; };
  t.now = [](void *) { return P->clock; };
  t.log = [](void *, const char *text) { P->lines.push_back(text); };
  t.video_frame = [](void *, uint32_t, uint32_t frame, int32_t, int32_t, uint32_t, uint32_t) {
    P->frames_shown.push_back(frame);
  };
  return t;
}

// Positions in the export table, passed to smacker_hle_call; the order must match it, for example
// DO is 7 and TO_BUFFER is 10. Exports 11 to 13 have no name here and are called by number.
enum : uint32_t { OPEN, CLOSE, SOUND, WAIT, BUF_OPEN, NEXT, REMAP, DO, RECT, USE_DS, TO_BUFFER };

class Smacker : public ::testing::Test {
 protected:
  void SetUp() override {
    P = &platform;
    smk_platform_t t = table();
    ASSERT_EQ(smacker_hle_install(&t), 1);
    // The counters outlive a single test, so they are cleared here for tests that compare absolute
    // values, such as six failed opens.
    smacker_hle_stats_reset();
  }
  void TearDown() override {
    // Shutdown comes before P is cleared, because closing what a test left open may still call
    // back into the platform. The mixer goes later still, with the platform member.
    smacker_hle_shutdown();
    P = nullptr;
  }
  uint32_t call(uint32_t index, std::vector<uint32_t> args) {
    // Pads the arguments with zeros to eight words, so an export that takes up to seven finds
    // readable words whatever a test passes.
    args.resize(8);
    return smacker_hle_call(index, args.data());
  }
  uint32_t open(const char *name, uint32_t flags = 0) { return call(OPEN, {P->string(name), flags, 0}); }
  // Allocates pitch * rows bytes, with pitch counted in bytes, and fills them with 0xEE so that
  // pixels the player left alone can be told from written ones. A negative left or top travels as
  // its two's complement word: -10 becomes 0xFFFFFFF6.
  uint32_t destination(uint32_t record, int32_t left, int32_t top, uint32_t pitch, uint32_t rows,
                       uint32_t flags) {
    const uint32_t buffer = P->alloc_block(pitch * rows);
    memset(P->at(buffer), 0xEE, pitch * rows);
    call(TO_BUFFER, {record, uint32_t(left), uint32_t(top), pitch, rows, buffer, flags});
    return buffer;
  }
  // An empty result means the export reported no changed rectangle. Asking uses up the report, so
  // a test that needs the value twice has to keep it.
  std::vector<int32_t> rect(uint32_t record) {
    if (!call(RECT, {record, 0})) return {};
    std::vector<int32_t> r;
    for (int i = 0; i < 4; i++) r.push_back(int32_t(P->rd32(record + SMK_REC_RECT + 4 * i)));
    return r;
  }
  Platform platform;
};

TEST(SmackerExports, NamesWordsAndLookups) {
  EXPECT_STREQ(smacker_export_name(0), "_SmackOpen@12");
  EXPECT_STREQ(smacker_export_name(13), "_SmackBufferClose@4");
  EXPECT_STREQ(smacker_export_name(14), "");
  EXPECT_EQ(smacker_export_words(10), 7u);
  EXPECT_EQ(smacker_export_words(14), 0u);
  uint32_t i = 99;
  EXPECT_EQ(smacker_find_export("SmackDoFrame", &i), 1);
  EXPECT_EQ(i, 7u);
  EXPECT_EQ(smacker_find_export("_SmackToBuffer@28", &i), 1);
  EXPECT_EQ(i, 10u);
  // Lookup takes the bare name or the fully decorated one, with case respected; a name carrying
  // just the underscore or just the @ suffix is refused.
  for (const char *bad : {"", "smackdoframe", "SmackDoFrame@4", "_SmackDoFrame"})
    EXPECT_EQ(smacker_find_export(bad, &i), 0) << bad;
  EXPECT_EQ(smacker_is_library("C:\\Windows\\SMACKW32.DLL"), 1);
  EXPECT_EQ(smacker_is_library("lib/smackw32.dll"), 1);
  EXPECT_EQ(smacker_is_library("smackw32.dll.bak"), 0);
  EXPECT_EQ(smacker_hle_call(14, nullptr), 0u);
}

TEST_F(Smacker, OpenWritesTheRecordTheGameReads) {
  // shown is the height after row doubling or interlacing, so the 24 stored rows of "doubled" give
  // 48. A negative rate counts hundredths of a millisecond: -6667 is 66.67 ms, which the log line
  // cuts to 66.
  const struct {
    const char *name;
    uint32_t width, shown, frames, flags;
    int32_t rate;
  } cases[] = {{"blocks", 64, 48, 7, 0, 66},
               {"doubled", 32, 48, 3, 0x04, 66},
               {"interlaced", 32, 48, 3, 0x02, 66},
               {"mono8", 32, 16, 5, 0, -6667}};
  for (const auto &c : cases) {
    const uint32_t r = open(c.name);
    ASSERT_NE(r, 0u) << c.name;
    EXPECT_EQ(memcmp(P->at(r), "SMK2", 4), 0) << c.name;  // also for the SMK4 file
    EXPECT_EQ(P->rd32(r + 4), c.width) << c.name;
    EXPECT_EQ(P->rd32(r + 8), c.shown) << c.name;
    EXPECT_EQ(P->rd32(r + 12), c.frames) << c.name;
    EXPECT_EQ(int32_t(P->rd32(r + 16)), c.rate) << c.name;
    EXPECT_EQ(P->rd32(r + 20), c.flags) << c.name;
    EXPECT_EQ(P->rd32(r + SMK_REC_FRAME), 0u) << c.name;
  }
  EXPECT_EQ(smacker_open_count(), 4u);
  EXPECT_EQ(P->lines[0], "SmackOpen: 64x48, 7 frames, 66 ms per frame, no audio, from a file name");
  EXPECT_EQ(P->lines[3], "SmackOpen: 32x16, 5 frames, 66 ms per frame, no audio, from a file name");
}

TEST_F(Smacker, DecodesIntoEightAndBothSixteenBitLayouts) {
  const std::vector<uint8_t> idx = read_file(fixture_path("blocks.idx"));
  const std::vector<uint8_t> pal = read_file(fixture_path("blocks.pal"));
  // The last value is neither named flag; the expected pixels below treat it like SMK_DEST_565.
  for (uint32_t flags : {0u, SMK_DEST_555, SMK_DEST_565, 0x40000000u}) {
    const uint32_t r = open("blocks");
    const uint32_t bpp = flags ? 2 : 1;
    const uint32_t buffer = destination(r, 0, 0, 64 * bpp, 48, flags);
    for (uint32_t frame = 0; frame < 7; frame++) {
      call(DO, {r});
      // The palette changes on frames 0 and 3 only, and the flag in the record has to drop back to
      // 0 on the frames between.
      EXPECT_EQ(P->rd32(r + SMK_REC_NEW_PALETTE), frame == 0 || frame == 3 ? 1u : 0u) << frame;
      if (frame == 0 || frame == 3) {
        EXPECT_EQ(memcmp(P->at(r + SMK_REC_PALETTE), pal.data() + 768 * frame, 768), 0);
      }
      const uint8_t *want = idx.data() + frame * 64 * 48;
      for (uint32_t i = 0; i < 64 * 48; i++) {
        // The .pal file holds 768 bytes for each frame and the .idx file one byte per pixel. A
        // colour of 255, 128, 8 becomes 0x7E01 in 555 (31, 16, 1) and 0xFC01 in 565 (31, 32, 1).
        const uint8_t *rgb = pal.data() + 768 * frame + 3 * want[i];
        const uint32_t value = flags == 0 ? want[i]
                               : flags == SMK_DEST_555
                                   ? uint32_t((rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | rgb[2] >> 3)
                                   : uint32_t((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
        const uint8_t *got = P->at(buffer + i * bpp);
        const uint32_t seen = bpp == 1 ? got[0] : uint32_t(got[0] | got[1] << 8);
        ASSERT_EQ(seen, value) << "flags " << flags << " frame " << frame << " pixel " << i;
      }
      EXPECT_FALSE(rect(r).empty()) << frame;
      call(NEXT, {r});
    }
    EXPECT_EQ(P->rd32(r + SMK_REC_FRAME), 6u);  // stops at the last frame
    call(CLOSE, {r});
  }
  EXPECT_EQ(P->lines.back(), "SmackClose: 7 of 7 frames decoded");
}

TEST_F(Smacker, DoubledAndInterlacedRows) {
  const std::vector<uint8_t> idx = read_file(fixture_path("doubled.idx"));
  for (const char *name : {"doubled", "interlaced"}) {
    const uint32_t r = open(name);
    const uint32_t buffer = destination(r, 0, 0, 32, 48, 0);
    call(DO, {r});
    // Picture row y / 2 supplies buffer row y, so rows 0 and 1 both show picture row 0. The
    // interlaced file fills the even rows alone.
    for (uint32_t y = 0; y < 48; y++) {
      const uint8_t *row = P->at(buffer + y * 32);
      if (y % 2 && strcmp(name, "interlaced") == 0)
        EXPECT_EQ(row[5], 0xEE) << name << " row " << y;  // left as it was
      else
        EXPECT_EQ(memcmp(row, idx.data() + (y / 2) * 32, 32), 0) << name << " row " << y;
    }
    EXPECT_EQ(rect(r), (std::vector<int32_t>{0, 0, 32, 48})) << name;
  }
}

TEST_F(Smacker, ClippedLeftEdgeAndRepeatedRectangles) {
  const std::vector<uint8_t> idx = read_file(fixture_path("blocks.idx"));
  const uint32_t r = open("blocks");
  const uint32_t buffer = destination(r, -10, 0, 64, 48, 0);
  call(DO, {r});
  // With left at -10, picture column 10 lands in buffer column 0 and 54 of the 64 columns remain;
  // column 54 keeps its fill.
  EXPECT_EQ(memcmp(P->at(buffer), idx.data() + 10, 54), 0);
  EXPECT_EQ(P->at(buffer)[54], 0xEE);
  EXPECT_EQ(rect(r), (std::vector<int32_t>{0, 0, 54, 48}));
  EXPECT_TRUE(rect(r).empty());  // reported once per converted frame
  // Frame 2 keeps two blocks in three: the changed tiles only, and the same again when
  // SmackDoFrame runs twice without SmackNextFrame.
  call(NEXT, {r});
  call(DO, {r});
  call(NEXT, {r});
  call(DO, {r});
  const std::vector<int32_t> first = rect(r);
  ASSERT_EQ(first.size(), 4u);
  // Taken before the repeated SmackDoFrame, so the comparison at the end shows that the second
  // call converted the picture again without decoding anything.
  const uint64_t decoded = [] {
    smk_stats_t s;
    smacker_hle_stats(&s);
    return s.frames_decoded;
  }();
  call(DO, {r});
  EXPECT_EQ(rect(r), first);
  smk_stats_t s;
  smacker_hle_stats(&s);
  EXPECT_EQ(s.frames_decoded, decoded);
}

// The bottom edge: a video as tall as the buffer fills it, one a row taller (or moved down a row)
// loses its last row, and the guest memory just past the buffer is never written.
TEST_F(Smacker, RowsStopAtTheBufferBottom) {
  struct Case {
    const char *name;
    uint32_t width;
    int32_t top;
    uint32_t rows;   // the buffer's height
    uint32_t step;   // destination rows per picture row
    int32_t rect_h;  // the changed rectangle's height
  };
  const Case cases[] = {{"blocks", 64, 0, 48, 1, 48},    // exactly the buffer's height
                        {"blocks", 64, 0, 47, 1, 47},    // one row taller than the buffer
                        {"blocks", 64, 1, 48, 1, 47},    // as tall, one row lower
                        {"doubled", 32, 0, 48, 2, 48},   // doubled rows, exactly the height
                        {"doubled", 32, 0, 47, 2, 47}};  // doubled rows, the last copy one row past
  for (const auto &c : cases) {
    const std::string what =
        std::string(c.name) + " top " + std::to_string(c.top) + " into " + std::to_string(c.rows) + " rows";
    const std::vector<uint8_t> idx = read_file(fixture_path(std::string(c.name) + ".idx"));
    const uint32_t r = open(c.name);
    ASSERT_NE(r, 0u) << what;
    const uint32_t buffer = destination(r, 0, c.top, c.width, c.rows, 0);
    const uint32_t past = P->alloc_block(2 * c.width);
    // Holds because each case's size is a multiple of 16, such as 32 * 47 = 1504, so alloc_block
    // adds no padding. A new case with another size would leave a gap that the guard doesn't
    // watch.
    ASSERT_EQ(past, buffer + c.width * c.rows) << "the guard must follow the buffer at once";
    memset(P->at(past), 0x5A, 2 * c.width);
    call(DO, {r});
    for (uint32_t y = 0; y < c.rows; y++) {
      const uint8_t *row = P->at(buffer + y * c.width);
      if (int32_t(y) < c.top)
        EXPECT_EQ(row[0], 0xEE) << what << ": row " << y << " above the video";
      else
        EXPECT_EQ(memcmp(row, idx.data() + (y - uint32_t(c.top)) / c.step * c.width, c.width), 0)
            << what << ": row " << y;
    }
    for (uint32_t i = 0; i < 2 * c.width; i++)
      ASSERT_EQ(P->at(past)[i], 0x5A) << what << ": byte " << i << " past the buffer was written";
    EXPECT_EQ(rect(r), (std::vector<int32_t>{0, c.top, int32_t(c.width), c.rect_h})) << what;
    call(CLOSE, {r});
  }
}

TEST_F(Smacker, SkippedFramesRedrawTheWholePicture) {
  // Frame 5 of "blocks" keeps two blocks in three; reaching it by three SmackNextFrame calls
  // decodes three pictures and redraws everything.
  const std::vector<uint8_t> idx = read_file(fixture_path("blocks.idx"));
  const uint32_t r = open("blocks");
  const uint32_t buffer = destination(r, 0, 0, 64, 48, 0);
  call(DO, {r});
  call(NEXT, {r});
  call(DO, {r});
  (void)rect(r);
  // Wipes what frames 0 and 1 drew, so tiles that didn't change since then match only if the whole
  // picture is drawn again.
  memset(P->at(buffer), 0xEE, 64 * 48);
  for (int i = 0; i < 3; i++) call(NEXT, {r});
  smk_stats_t before, after;
  smacker_hle_stats(&before);
  call(DO, {r});
  smacker_hle_stats(&after);
  // Frames 2, 3 and 4 are decoded by the one SmackDoFrame; SmackNextFrame alone moves the
  // position. Each frame builds on the one before, so none can be left out.
  EXPECT_EQ(after.frames_decoded - before.frames_decoded, 3u);
  EXPECT_EQ(memcmp(P->at(buffer), idx.data() + 4 * 64 * 48, 64 * 48), 0);
  EXPECT_EQ(rect(r), (std::vector<int32_t>{0, 0, 64, 48}));
  EXPECT_EQ(P->frames_shown.back(), 4u);
}

TEST_F(Smacker, PacesOnTheWallClockWithoutMakingUpLateFrames) {
  const uint32_t r = open("flat");  // 66 ms per frame
  EXPECT_EQ(call(WAIT, {r}), 1u);   // starts the clock
  P->clock += 65000;
  EXPECT_EQ(call(WAIT, {r}), 1u);
  P->clock += 1000;
  EXPECT_EQ(call(WAIT, {r}), 0u);
  EXPECT_EQ(call(WAIT, {r}), 1u);
  // SmackWait returns 1 while the frame is not due and 0 once when it is. The stall spans about 15
  // frames, yet yields a single 0, and the next frame is due a full 66 ms after that late one.
  P->clock += 1000000;  // a one-second stall
  EXPECT_EQ(call(WAIT, {r}), 0u);
  EXPECT_EQ(call(WAIT, {r}), 1u);
  P->clock += 65000;
  EXPECT_EQ(call(WAIT, {r}), 1u);
  P->clock += 1000;
  EXPECT_EQ(call(WAIT, {r}), 0u);
}

TEST_F(Smacker, AudioGoesIntoTheMixerAndLeadsTheClockUnlessFarBehind) {
  // The device comes before the open, since opening is when the audio track gets its mixer stream,
  // as the log line and the stream count show.
  call(USE_DS, {DEVICE});
  const uint32_t r = open("blocks", SMK_OPEN_TRACK0);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(P->lines[0],
            "SmackOpen: 64x48, 7 frames, 66 ms per frame, audio into the mixer, from a file name");
  EXPECT_EQ(audio_mixer_stream_count(P->mixer), 1u);
  call(SOUND, {r, 1});  // before the first SmackWait: the stream stays paused
  // Stereo, so two floats per frame: 4410 frames at 44,100 Hz are 100 ms of output.
  std::vector<float> out(2 * 4410);
  audio_mixer_mix(P->mixer, out.data(), 4410);
  for (float f : out) ASSERT_EQ(f, 0.0f);
  EXPECT_EQ(call(WAIT, {r}), 1u);
  smk_stats_t s;
  smacker_hle_stats(&s);
  EXPECT_GT(s.audio_bytes_pushed, 0u);
  EXPECT_EQ(s.audio_streams_opened, 1u);
  // Nothing played yet: 100 ms of wall time is within 400 ms of the audio clock, which rules.
  P->clock += 100000;
  EXPECT_EQ(call(WAIT, {r}), 1u);
  // 500 ms: the audio clock is too far behind and the wall clock is followed.
  P->clock += 400000;
  EXPECT_EQ(call(WAIT, {r}), 0u);
  // Played audio moves the clock: 4410 frames at 22,050 Hz is 200 ms, three frames due.
  out.resize(2 * 8820);
  audio_mixer_mix(P->mixer, out.data(), 8820);
  bool heard = false;
  for (float f : out) heard |= f != 0.0f;
  EXPECT_TRUE(heard);
  call(CLOSE, {r});
  EXPECT_EQ(audio_mixer_stream_count(P->mixer), 0u);
}

TEST_F(Smacker, ClosedRecordsAndTheBufferExportsDoNothing) {
  const uint32_t r = open("flat");
  destination(r, 0, 0, 64, 48, 0);
  call(DO, {r});
  EXPECT_EQ(call(CLOSE, {r}), 0u);
  EXPECT_EQ(smacker_open_count(), 0u);
  // Exactly one release, of the record itself. The calls that follow use its stale address and
  // must return 0 rather than act on it.
  EXPECT_EQ(P->released, std::vector<uint32_t>{r});
  for (uint32_t index : {CLOSE, SOUND, WAIT, NEXT, DO, RECT, TO_BUFFER})
    EXPECT_EQ(call(index, {r, 1, 1, 1, 1, 1, 1}), 0u) << index;
  for (uint32_t index : {uint32_t(BUF_OPEN), uint32_t(REMAP), 11u, 12u, 13u})
    EXPECT_EQ(call(index, {1, 2, 3, 4, 5, 6, 7, 8}), 0u) << index;
  // A pitch of one cannot hold a 16-bit pixel: nothing is converted.
  const uint32_t r2 = open("flat");
  const uint32_t buffer = destination(r2, 0, 0, 1, 48, SMK_DEST_565);
  call(DO, {r2});
  EXPECT_EQ(P->at(buffer)[0], 0xEE);
  EXPECT_TRUE(rect(r2).empty());
}

TEST_F(Smacker, BadFilesFailToOpenAndCutFilesEndAtTheirLastGoodFrame) {
  for (const char *name : {"bad_signature", "bad_width", "no_frames", "short_header", "cut_trees", "missing"})
    EXPECT_EQ(open(name), 0u) << name;
  smk_stats_t s;
  smacker_hle_stats(&s);
  EXPECT_EQ(s.failed_opens, 6u);
  const std::vector<uint8_t> idx = read_file(fixture_path("blocks.idx"));
  const uint32_t r = open("cut_frame5");
  ASSERT_NE(r, 0u);
  const uint32_t buffer = destination(r, 0, 0, 64, 48, 0);
  // Runs for all seven frames the header promises although five can be decoded; the later rounds
  // must leave the fifth picture, index 4, in the buffer.
  for (int i = 0; i < 7; i++) {
    call(DO, {r});
    call(NEXT, {r});
  }
  EXPECT_EQ(memcmp(P->at(buffer), idx.data() + 4 * 64 * 48, 64 * 48), 0);
  call(CLOSE, {r});
  EXPECT_EQ(P->lines.back(), "SmackClose: 5 of 7 frames decoded, end of file reached");
}

}  // namespace
