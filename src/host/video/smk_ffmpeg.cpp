// The Smacker decoding backend over FFmpeg's send/receive API. Videos are outside input (a custom
// level can bring its own), and the FFmpeg the program links may hold every demuxer and decoder:
// the container is forced to Smacker and both the container and the decoders are limited to the
// Smacker ones and 8/16-bit PCM, and the file is read only through the player's source.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "smk_header.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

// Bytes the I/O context asks io_read for at a time; the library may swap in a buffer of another
// size later.
constexpr int k_io_buffer = 32768;
constexpr const char *k_formats = "smk";
constexpr const char *k_codecs = "smackvid,smackaud,pcm_u8,pcm_s16le";

// Decoded PCM of one track that the player has not collected yet. take_frames appends at length,
// and backend_next_audio removes from the front.
struct pending_t {
  uint8_t *bytes = nullptr;
  size_t length = 0;
  size_t capacity = 0;
};

}  // namespace

struct smk_instance {
  // Borrowed: backend_close never frees it, while the header below is a copy.
  const smk_source_t *source;
  smk_header header;
  uint32_t kinds;
  // Owned by the instance only until io exists; from then on io->buffer is the one to free.
  uint8_t *io_buffer;
  AVIOContext *io;
  uint64_t position;
  AVFormatContext *container;
  AVCodecContext *video;
  int video_stream;
  // Container stream index for each header track, or -1, because 0 is a valid stream index.
  int track_stream[SMK_TRACKS];
  AVCodecContext *track_decoder[SMK_TRACKS];
  pending_t pending[SMK_TRACKS];
  AVPacket *packet;
  AVFrame *frame;
  // Set once the container gives no more packets; later calls only hand out what the decoders or
  // pending still hold.
  int end_of_input;
};

namespace {

int io_read(void *opaque, uint8_t *buffer, int size) {
  smk_instance *in = static_cast<smk_instance *>(opaque);
  // FFmpeg expects AVERROR_EOF rather than 0 when nothing is left, so both empty cases return it.
  // A short read is fine and moves the position by the bytes delivered.
  if (size <= 0) return AVERROR_EOF;
  uint32_t n = in->source->read(in->source->handle, in->position, buffer, uint32_t(size));
  if (n == 0) return AVERROR_EOF;
  in->position += n;
  return int(n);
}

int64_t io_seek(void *opaque, int64_t offset, int whence) {
  smk_instance *in = static_cast<smk_instance *>(opaque);
  // A size query must not move the position, so it returns before any seeking.
  if (whence & AVSEEK_SIZE) return int64_t(in->source->size);
  // FFmpeg may add this flag to a normal whence; left in, it would match no case below.
  whence &= ~AVSEEK_FORCE;
  int64_t base;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = int64_t(in->position);
      break;
    case SEEK_END:
      base = int64_t(in->source->size);
      break;
    default:
      return -EINVAL;
  }
  int64_t to = base + offset;
  if (to < 0) return -EINVAL;
  // A position past the end is accepted, and the next read then reports end of file. With a size
  // of 1000, SEEK_END and -104 give 896.
  in->position = uint64_t(to);
  return to;
}

AVCodecContext *open_decoder(AVStream *stream) {
  const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext *c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  // The context frees this string itself, so it needs a heap copy, and it must be set before
  // avcodec_open2, which checks it.
  c->codec_whitelist = av_strdup(k_codecs);
  if (!c->codec_whitelist || avcodec_parameters_to_context(c, stream->codecpar) < 0 ||
      avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

// Also cleans up after a backend_open that stopped halfway: fields not reached are null, which the
// free functions accept. The container goes before the I/O context because it still points to it.
void backend_close(smk_instance *in) {
  if (!in) return;
  avcodec_free_context(&in->video);
  for (int t = 0; t < SMK_TRACKS; t++) {
    avcodec_free_context(&in->track_decoder[t]);
    free(in->pending[t].bytes);
  }
  av_frame_free(&in->frame);
  av_packet_free(&in->packet);
  avformat_close_input(&in->container);  // frees a context that was never opened too
  if (in->io) {
    av_freep(&in->io->buffer);  // the library may have replaced the buffer it was given
    avio_context_free(&in->io);
  } else {
    av_free(in->io_buffer);
  }
  delete in;
}

smk_instance *backend_open(const smk_source_t *source, const smk_header *header, uint32_t kinds) {
  // The libraries' own messages would reach standard error: results say what happened instead.
  static const int quiet = (av_log_set_level(AV_LOG_QUIET), 1);
  (void)quiet;
  // The braces zero every pointer, which lets each failure path below call backend_close.
  smk_instance *in = new (std::nothrow) smk_instance{};
  if (!in) return nullptr;
  in->source = source;
  in->header = *header;
  in->kinds = kinds;
  in->video_stream = -1;
  for (int t = 0; t < SMK_TRACKS; t++) in->track_stream[t] = -1;

  const AVInputFormat *format = av_find_input_format("smk");
  in->io_buffer = static_cast<uint8_t *>(av_malloc(k_io_buffer));
  if (!format || !in->io_buffer) return backend_close(in), nullptr;
  in->io = avio_alloc_context(in->io_buffer, k_io_buffer, 0, in, io_read, nullptr, io_seek);
  if (!in->io) return backend_close(in), nullptr;
  in->container = avformat_alloc_context();
  if (!in->container) return backend_close(in), nullptr;
  in->container->pb = in->io;
  // Keeps the library from closing pb with the container; backend_close frees it separately.
  in->container->flags |= AVFMT_FLAG_CUSTOM_IO;
  in->container->format_whitelist = av_strdup(k_formats);
  in->container->codec_whitelist = av_strdup(k_codecs);
  if (!in->container->format_whitelist || !in->container->codec_whitelist) return backend_close(in), nullptr;
  // On failure the library frees the container and clears the pointer.
  if (avformat_open_input(&in->container, "", format, nullptr) < 0 ||
      avformat_find_stream_info(in->container, nullptr) < 0)
    return backend_close(in), nullptr;

  int audio_number = 0;
  for (unsigned s = 0; s < in->container->nb_streams; s++) {
    AVStream *stream = in->container->streams[s];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (in->video_stream < 0) {
        in->video_stream = int(s);
        // Only a hint to the demuxer: packets of this stream may still arrive, so the read loops
        // compare stream indexes as well.
        if (!(kinds & SMK_KIND_VIDEO)) stream->discard = AVDISCARD_ALL;
      }
    } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      // The j-th audio stream belongs to the j-th track that has a rate.
      int seen = 0;
      // With rates only on tracks 0 and 2, the second audio stream (audio_number 1) skips track 1
      // and lands on track 2.
      for (int t = 0; t < SMK_TRACKS; t++) {
        if (!header->tracks[t].rate) continue;
        if (seen++ == audio_number) {
          in->track_stream[t] = int(s);
          if (!(kinds & SMK_KIND_AUDIO)) stream->discard = AVDISCARD_ALL;
          break;
        }
      }
      audio_number++;
    }
  }

  if (kinds & SMK_KIND_VIDEO) {
    if (in->video_stream < 0) return backend_close(in), nullptr;
    in->video = open_decoder(in->container->streams[in->video_stream]);
    if (!in->video) return backend_close(in), nullptr;
  }
  // Unlike video, a track whose decoder fails to open does not fail the whole open;
  // backend_next_audio returns 0 for it.
  if (kinds & SMK_KIND_AUDIO) {
    for (int t = 0; t < SMK_TRACKS; t++)
      if (in->track_stream[t] >= 0)
        in->track_decoder[t] = open_decoder(in->container->streams[in->track_stream[t]]);
  }
  in->packet = av_packet_alloc();
  in->frame = av_frame_alloc();
  if (!in->packet || !in->frame) return backend_close(in), nullptr;
  return in;
}

// Copies a decoded picture out; 0 for anything but a palette picture of the header's size.
int copy_picture(smk_instance *in, uint8_t *picture, uint8_t *palette) {
  AVFrame *f = in->frame;
  // The caller's picture holds exactly the header's width x height bytes, so another frame size
  // must not reach the copy.
  int ok = f->format == AV_PIX_FMT_PAL8 && uint32_t(f->width) == in->header.width &&
           uint32_t(f->height) == in->header.height && f->data[0] && f->data[1];
  if (ok) {
    // Rows are copied one by one because linesize can exceed the width through padding, or be
    // negative.
    for (uint32_t y = 0; y < in->header.height; y++)
      memcpy(picture + size_t(y) * in->header.width, f->data[0] + ptrdiff_t(y) * f->linesize[0],
             in->header.width);
    const uint32_t *pal = reinterpret_cast<const uint32_t *>(f->data[1]);
    for (int i = 0; i < 256; i++) {
      // Entries are 32-bit values with alpha on top: 0xFF102030 becomes 0x10, 0x20, 0x30.
      palette[3 * i] = uint8_t(pal[i] >> 16);
      palette[3 * i + 1] = uint8_t(pal[i] >> 8);
      palette[3 * i + 2] = uint8_t(pal[i]);
    }
  }
  // Runs for refused pictures too, leaving the shared frame empty for the next receive.
  av_frame_unref(f);
  return ok;
}

int backend_next_video(smk_instance *in, uint8_t *picture, uint8_t *palette) {
  if (!in->video) return 0;
  while (!in->end_of_input) {
    // Asks for a finished picture before reading on, so a packet is sent only when the decoder
    // wants input.
    int r = avcodec_receive_frame(in->video, in->frame);
    if (r == 0) return copy_picture(in, picture, palette);
    if (r != AVERROR(EAGAIN)) return 0;
    if (av_read_frame(in->container, in->packet) < 0) {
      // A null packet starts draining, which releases pictures the decoder held back.
      avcodec_send_packet(in->video, nullptr);
      in->end_of_input = 1;
      break;
    }
    if (in->packet->stream_index == in->video_stream) avcodec_send_packet(in->video, in->packet);
    av_packet_unref(in->packet);
  }
  // Reached at the end of input: each further call drains one more picture until the decoder has
  // none.
  if (avcodec_receive_frame(in->video, in->frame) != 0) return 0;
  return copy_picture(in, picture, palette);
}

// Appends the decoder's waiting frames to the track's pending bytes.
void take_frames(smk_instance *in, int t) {
  AVCodecContext *c = in->track_decoder[t];
  pending_t &p = in->pending[t];
  while (avcodec_receive_frame(c, in->frame) == 0) {
    AVFrame *f = in->frame;
    enum AVSampleFormat fmt = AVSampleFormat(f->format);
    // Planar samples sit in one plane per channel, so copying data[0] alone would not give
    // interleaved PCM; such frames are skipped.
    if (!av_sample_fmt_is_planar(fmt) && f->nb_samples > 0) {
      size_t n =
          size_t(f->ch_layout.nb_channels) * size_t(f->nb_samples) * size_t(av_get_bytes_per_sample(fmt));
      size_t need = p.length + n;
      if (need > p.capacity) {
        // Growing to twice the need spares a reallocation per frame: 4000 bytes into an empty
        // buffer reserve 8000. If it fails, the old buffer stays valid and this frame is dropped.
        uint8_t *grown = static_cast<uint8_t *>(realloc(p.bytes, need * 2));
        if (grown) {
          p.bytes = grown;
          p.capacity = need * 2;
        }
      }
      if (need <= p.capacity) {
        memcpy(p.bytes + p.length, f->data[0], n);
        p.length = need;
      }
    }
    av_frame_unref(f);
  }
}

uint32_t backend_next_audio(smk_instance *in, uint32_t track, void *buffer, uint32_t capacity) {
  if (track >= SMK_TRACKS || !in->track_decoder[track]) return 0;
  pending_t &p = in->pending[track];
  // Reads packets only while this track has nothing pending, so earlier leftovers go out first.
  while (p.length == 0) {
    if (in->end_of_input) return 0;
    if (av_read_frame(in->container, in->packet) < 0) {
      in->end_of_input = 1;
      // Every track is flushed now, since end_of_input stops any later call from reading or
      // flushing.
      for (int t = 0; t < SMK_TRACKS; t++) {
        if (!in->track_decoder[t]) continue;
        avcodec_send_packet(in->track_decoder[t], nullptr);
        take_frames(in, t);
      }
      break;
    }
    // Packets come interleaved and are read once, so those of other tracks are decoded into their
    // own pending bytes instead of being lost.
    for (int t = 0; t < SMK_TRACKS; t++) {
      if (in->track_decoder[t] && in->track_stream[t] == in->packet->stream_index) {
        avcodec_send_packet(in->track_decoder[t], in->packet);
        take_frames(in, t);
      }
    }
    av_packet_unref(in->packet);
  }
  size_t n = p.length < capacity ? p.length : capacity;
  if (n == 0) return 0;
  memcpy(buffer, p.bytes, n);
  // Moves the rest to the front; the ranges can overlap. With 5000 bytes pending and a capacity of
  // 4096, 904 remain for the next call.
  memmove(p.bytes, p.bytes + n, p.length - n);
  p.length -= n;
  return uint32_t(n);
}

const smk_backend_t k_backend = {
    .name = "ffmpeg",
    .open = backend_open,
    .close = backend_close,
    .next_video = backend_next_video,
    .next_audio = backend_next_audio,
};

}  // namespace

extern "C" const smk_backend_t *smk_ffmpeg_backend(void) {
  return &k_backend;
}

extern "C" int smk_ffmpeg_describe(char *text, size_t size) {
  // Each version packs major, minor and micro as 16, 8 and 8 bits: 0x010203 prints as 1.2.3.
  unsigned f = avformat_version(), c = avcodec_version(), u = avutil_version();
  return snprintf(text, size, "libavformat %u.%u.%u (%s), libavcodec %u.%u.%u (%s), libavutil %u.%u.%u (%s)",
                  f >> 16, (f >> 8) & 0xFF, f & 0xFF, avformat_license(), c >> 16, (c >> 8) & 0xFF, c & 0xFF,
                  avcodec_license(), u >> 16, (u >> 8) & 0xFF, u & 0xFF, avutil_license());
}

// The I/O callbacks for the tests of their edge cases.
extern "C" int smk_ffmpeg_io_read(smk_instance *in, uint8_t *buffer, int size) {
  return io_read(in, buffer, size);
}
extern "C" int64_t smk_ffmpeg_io_seek(smk_instance *in, int64_t offset, int whence) {
  return io_seek(in, offset, whence);
}
extern "C" uint64_t smk_ffmpeg_io_position(const smk_instance *in) {
  return in->position;
}
