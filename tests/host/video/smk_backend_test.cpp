// The FFmpeg backend over the generated videos: pictures, palettes and audio as the generator
// meant them, track assignment, damaged files, the I/O callbacks and the codec limits.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <sstream>

#include "smk_fixture.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

using smk_test::fixture_path;
using smk_test::read_file;
using smk_test::Video;

namespace {

// Opens generated files through the smk_ffmpeg_backend table and compares what next_video and
// next_audio return with the .idx, .pal and .pcm files lying beside them. A Video holds the file's
// bytes, the source that reads them and the parsed header, so it stays in scope until the instance
// opened on it is closed. An instance only moves forward, which is why a test that needs another
// pass opens another one. The last tests bypass decoding and call the seek, read and describe
// functions directly.
const smk_backend_t *backend() {
  return smk_ffmpeg_backend();
}

// Decodes every picture; returns the count and checks each against the meant index bytes and
// palette.
int check_pictures(const Video &v, smk_instance *in, const std::string &name) {
  // Both files hold one record per frame, back to back: width * height index bytes in .idx and 768
  // palette bytes in .pal. For a 64x48 video, frame 2 starts at index byte 6144 and palette byte
  // 1536.
  const std::vector<uint8_t> idx = read_file(fixture_path(name + ".idx"));
  const std::vector<uint8_t> pal = read_file(fixture_path(name + ".pal"));
  const size_t size = size_t(v.header.width) * v.header.height;
  std::vector<uint8_t> picture(size), palette(768);
  int n = 0;
  while (backend()->next_video(in, picture.data(), palette.data())) {
    // Must come before the comparisons, which would otherwise read past the end of idx. A missing
    // .idx is read as an empty vector, so it stops here at the first picture.
    if ((n + 1) * size > idx.size()) {
      ADD_FAILURE() << name << ": more frames than meant";
      break;
    }
    EXPECT_EQ(0, memcmp(picture.data(), idx.data() + n * size, size)) << name << " frame " << n;
    EXPECT_EQ(0, memcmp(palette.data(), pal.data() + n * 768, 768)) << name << " palette " << n;
    n++;
  }
  // Once the pictures have run out, a further call must again return 0.
  EXPECT_EQ(backend()->next_video(in, picture.data(), palette.data()), 0) << name;
  return n;
}

// next_audio returns the bytes it wrote, which may be fewer than chunk, so only the first n bytes
// of buf are kept and only 0 ends the track.
std::vector<uint8_t> all_audio(smk_instance *in, uint32_t track, uint32_t chunk) {
  std::vector<uint8_t> out, buf(chunk);
  while (uint32_t n = backend()->next_audio(in, track, buf.data(), chunk))
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  return out;
}

TEST(SmkBackend, DecodesEveryGoodFixtureAsMeant) {
  EXPECT_STREQ(backend()->name, "ffmpeg");
  // The string copies the bytes before the temporary vectors die at the end of the statement.
  std::istringstream manifest(
      std::string(reinterpret_cast<const char *>(read_file(fixture_path("manifest.txt")).data()),
                  read_file(fixture_path("manifest.txt")).size()));
  std::string kind, name, tracks;
  int checked = 0;
  for (std::string line; std::getline(manifest, line);) {
    std::istringstream words(line);
    words >> kind >> name;
    // Other kinds of line are skipped here, before their remaining words are read as numbers.
    if (kind != "good") continue;
    uint32_t version, width, height, frames;
    words >> version >> width >> height >> frames >> tracks;
    Video v(name);
    ASSERT_EQ(v.parsed, 1) << name;
    EXPECT_EQ(v.header.version, version) << name;
    EXPECT_EQ(v.header.width, width) << name;
    EXPECT_EQ(v.header.height, height) << name;

    smk_instance *pictures = backend()->open(&v.source, &v.header, SMK_KIND_VIDEO);
    ASSERT_NE(pictures, nullptr) << name;
    EXPECT_EQ(check_pictures(v, pictures, name), int(frames)) << name;
    // The picture instance has no audio.
    uint8_t buf[64];
    EXPECT_EQ(backend()->next_audio(pictures, 0, buf, sizeof buf), 0u) << name;
    backend()->close(pictures);

    // The last word of a good line is "-" for a silent video, otherwise a comma-separated list of
    // track numbers such as "1,3".
    if (tracks != "-") {
      // One audio instance; each track read whole in odd-sized pieces, one after the other, so
      // the later track's bytes wait in its pending buffer.
      smk_instance *sound = backend()->open(&v.source, &v.header, SMK_KIND_AUDIO);
      ASSERT_NE(sound, nullptr) << name;
      std::istringstream list(tracks);
      for (std::string t; std::getline(list, t, ',');) {
        uint32_t track = uint32_t(std::stoul(t));
        EXPECT_EQ(all_audio(sound, track, 777), read_file(fixture_path(name + ".track" + t + ".pcm")))
            << name << " track " << track;
      }
      std::vector<uint8_t> picture(width * height), palette(768);
      EXPECT_EQ(backend()->next_video(sound, picture.data(), palette.data()), 0) << name;
      backend()->close(sound);
    }
    checked++;
  }
  // Without this count a missing manifest would pass, since it reads as empty and the loop would
  // check nothing.
  EXPECT_EQ(checked, 9);
}

TEST(SmkBackend, AudioStreamsGoToTheTracksWithRates) {
  Video v("tracks13");
  ASSERT_EQ(v.parsed, 1);
  EXPECT_EQ(v.header.tracks[0].rate, 0u);
  EXPECT_EQ(v.header.tracks[1].rate, 11025u);
  EXPECT_EQ(v.header.tracks[3].rate, 11025u);
  smk_instance *in = backend()->open(&v.source, &v.header, SMK_KIND_AUDIO | SMK_KIND_VIDEO);
  ASSERT_NE(in, nullptr);
  uint8_t buf[256];
  // Tracks without sound and numbers outside the table give 0 bytes. Descriptors start at byte 72
  // of a 104-byte header, so at most eight fit and 99 is far outside.
  for (uint32_t track : {0u, 2u, 7u, 99u})
    EXPECT_EQ(backend()->next_audio(in, track, buf, sizeof buf), 0u) << track;
  // Track 3 first: track 1's packets read on the way wait for it.
  EXPECT_EQ(all_audio(in, 3, 100), read_file(fixture_path("tracks13.track3.pcm")));
  EXPECT_EQ(all_audio(in, 1, 4096), read_file(fixture_path("tracks13.track1.pcm")));
  backend()->close(in);
}

TEST(SmkBackend, DamagedFilesFailOrEndAtTheirLastGoodFrame) {
  for (const char *name : {"bad_signature", "bad_width", "no_frames", "short_header"}) {
    // These are refused by the header parser already, so no instance is opened on them.
    Video v(name);
    EXPECT_EQ(v.parsed, 0) << name;
  }
  {
    // The header is whole here, so parsing succeeds and it is open that must report the damage, by
    // returning null. There is then nothing to close.
    Video v("cut_trees");
    ASSERT_EQ(v.parsed, 1);
    EXPECT_EQ(backend()->open(&v.source, &v.header, SMK_KIND_VIDEO), nullptr);
  }
  Video v("cut_frame5");
  ASSERT_EQ(v.parsed, 1);
  smk_instance *in = backend()->open(&v.source, &v.header, SMK_KIND_VIDEO);
  ASSERT_NE(in, nullptr);
  // The generator's "blocks" pictures up to the cut.
  const std::vector<uint8_t> idx = read_file(fixture_path("blocks.idx"));
  std::vector<uint8_t> picture(64 * 48), palette(768);
  int n = 0;
  while (backend()->next_video(in, picture.data(), palette.data())) {
    // Stops the test before the comparison moves beyond the five frames, 0 to 4, expected before
    // the cut.
    ASSERT_LT(n, 5);
    EXPECT_EQ(0, memcmp(picture.data(), idx.data() + n * picture.size(), picture.size())) << n;
    n++;
  }
  EXPECT_EQ(n, 5);
  backend()->close(in);
}

TEST(SmkBackend, RefusesAPictureOfAnotherSize) {
  Video v("flat");
  smk_header other = v.header;
  // Only the header passed to open is changed; the file behind the source keeps its own width.
  // Open still succeeds, and the mismatch shows up as no picture from next_video. The buffer is
  // kept at 64 * 48, larger than the claimed 32-wide picture needs.
  other.width = 32;
  smk_instance *in = backend()->open(&v.source, &other, SMK_KIND_VIDEO);
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> picture(64 * 48), palette(768);
  EXPECT_EQ(backend()->next_video(in, picture.data(), palette.data()), 0);
  backend()->close(in);
  // An instance without the video kind has no pictures.
  in = backend()->open(&v.source, &v.header, 0);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(backend()->next_video(in, picture.data(), palette.data()), 0);
  backend()->close(in);
}

TEST(SmkBackend, OnlySmackerAudioAndPcmDecodersOpen) {
  // The demuxer would give a track flagged as another codec's audio to that codec's decoder:
  // the limit leaves the track without a decoder and the pictures play on.
  Video v("tracks13");
  // Byte 76 starts the little-endian descriptor of track 1, so d[3] is its top byte and 0x08 there
  // sets bit 27 of the word. The bytes are changed in place because the source points at this
  // buffer. v.header was parsed earlier and still describes the track as it was.
  uint8_t *d = v.bytes.data() + 72 + 4 * 1;
  d[3] |= 0x08;
  smk_instance *in = backend()->open(&v.source, &v.header, SMK_KIND_AUDIO | SMK_KIND_VIDEO);
  ASSERT_NE(in, nullptr);
  uint8_t buf[256];
  EXPECT_EQ(backend()->next_audio(in, 1, buf, sizeof buf), 0u);
  backend()->close(in);
  in = backend()->open(&v.source, &v.header, SMK_KIND_VIDEO);
  ASSERT_NE(in, nullptr);
  // check_pictures counts from frame 0, so it gets a new instance that no audio call has advanced.
  EXPECT_EQ(check_pictures(v, in, "tracks13"), 4);
  backend()->close(in);
}

TEST(SmkBackend, IoCallbacksReadAndSeekThroughTheSource) {
  Video v("flat");
  smk_instance *in = backend()->open(&v.source, &v.header, SMK_KIND_VIDEO);
  ASSERT_NE(in, nullptr);
  const int64_t size = int64_t(v.bytes.size());
  // Opening has already moved the position, so the test starts from an absolute one. A successful
  // seek returns the new position.
  EXPECT_EQ(smk_ffmpeg_io_seek(in, 10, SEEK_SET), 10);
  // A size query must not move the position, which is still 10 on the next line.
  EXPECT_EQ(smk_ffmpeg_io_seek(in, 0, AVSEEK_SIZE), size);
  EXPECT_EQ(smk_ffmpeg_io_position(in), 10u);
  // AVSEEK_FORCE is a flag added to the whence value and has to be masked off before the
  // comparison: 10 + 5 = 15.
  EXPECT_EQ(smk_ffmpeg_io_seek(in, 5, SEEK_CUR | AVSEEK_FORCE), 15);
  EXPECT_EQ(smk_ffmpeg_io_seek(in, -4, SEEK_END), size - 4);
  // -22 is AVERROR(EINVAL) on Linux. Both an unknown whence and a target before the start are
  // refused, and the position stays at size - 4.
  EXPECT_EQ(smk_ffmpeg_io_seek(in, 0, 3), -22);
  EXPECT_EQ(smk_ffmpeg_io_seek(in, -1, SEEK_SET), -22);
  EXPECT_EQ(smk_ffmpeg_io_position(in), uint64_t(size - 4));
  uint8_t buf[16];
  // Only four bytes are left, so a request for 16 is cut short instead of failing.
  EXPECT_EQ(smk_ffmpeg_io_read(in, buf, 16), 4);
  EXPECT_EQ(0, memcmp(buf, v.bytes.data() + size - 4, 4));
  // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
  EXPECT_EQ(smk_ffmpeg_io_read(in, buf, 16), AVERROR_EOF);
  backend()->close(in);
}

TEST(SmkBackend, DescribesTheLinkedLibraries) {
  char text[512];
  int n = smk_ffmpeg_describe(text, sizeof text);
  EXPECT_EQ(n, int(strlen(text)));
  EXPECT_EQ(strncmp(text, "libavformat ", 12), 0) << text;
  EXPECT_NE(strstr(text, ", libavcodec "), nullptr) << text;
  EXPECT_NE(strstr(text, ", libavutil "), nullptr) << text;
  // The opening bracket keeps the two apart: "(GPL" does not occur inside "(LGPL". Either licence
  // passes.
  EXPECT_NE(strstr(text, "(GPL") ? strstr(text, "(GPL") : strstr(text, "(LGPL"), nullptr) << text;
}

}  // namespace
