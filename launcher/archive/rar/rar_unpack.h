// Decoders of RAR entry data: the RAR 2.0, 2.9, 5.0 and 7.0 coders over one
// shared sliding window, with state kept from entry to entry for solid streams.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive_reader.h"
#include "rar_bits.h"
#include "rar_ppmd.h"

namespace dvh::rar {

class Unpacker {
 public:
  Unpacker();
  ~Unpacker();
  Unpacker(const Unpacker &) = delete;
  Unpacker &operator=(const Unpacker &) = delete;

  // Decodes one entry whose packed bytes `source` covers into `output`.
  // `solid` continues the window and coder state of the previous call.
  // The window (window_size bytes) is allocated at the first call.
  ArchiveError Unpack(Method method, bool solid, BitSource &source, Output &output);

  std::uint64_t window_size = 0;
  Window window;

  struct Lz20;
  struct Lz29;
  struct Lz50;

 private:
  ArchiveError Unpack20(bool solid, BitSource &source, Output &output);
  ArchiveError Unpack29(bool solid, BitSource &source, Output &output);
  ArchiveError Unpack50(bool solid, BitSource &source, Output &output);
  ArchiveError Finish(int step, BitSource &source, Output &output);

  std::unique_ptr<Lz20> lz20_;
  std::unique_ptr<Lz29> lz29_;
  std::unique_ptr<Lz50> lz50_;
};

}  // namespace dvh::rar
