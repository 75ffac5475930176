// libFuzzer target that weighs the judge of 7z headers against the SDK's own parse of the same
// header stored plainly: the judge never lets pass a header the SDK lists with more files than
// the limit, and never calls too large one the SDK lists within it. (It may call damaged a
// header that repeats a looping property, and unsupported one whose folders stand in another
// stream: the SDK reads both, the designed differences.) The first byte is the entry limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "seven_zip_header.h"

extern "C" {
#include "7z.h"
#include "7zCrc.h"
}

namespace {

struct MemoryStream {
  ISeekInStream vt;
  const std::vector<unsigned char> *bytes;
  std::size_t pos;
};

SRes Read(ISeekInStreamPtr p, void *buffer, size_t *size) {
  auto *self = const_cast<MemoryStream *>(reinterpret_cast<const MemoryStream *>(p));
  const std::size_t n = *size < self->bytes->size() - self->pos ? *size : self->bytes->size() - self->pos;
  std::memcpy(buffer, self->bytes->data() + self->pos, n);
  self->pos += n;
  *size = n;
  return SZ_OK;
}

SRes Seek(ISeekInStreamPtr p, Int64 *offset, ESzSeek origin) {
  auto *self = const_cast<MemoryStream *>(reinterpret_cast<const MemoryStream *>(p));
  const Int64 base = origin == SZ_SEEK_SET   ? 0
                     : origin == SZ_SEEK_CUR ? static_cast<Int64>(self->pos)
                                             : static_cast<Int64>(self->bytes->size());
  if (*offset > 0 && base > INT64_MAX - *offset) return SZ_ERROR_INPUT_EOF;
  const Int64 next = base + *offset;
  if (next < 0 || static_cast<std::uint64_t>(next) > self->bytes->size()) return SZ_ERROR_INPUT_EOF;
  self->pos = static_cast<std::size_t>(next);
  *offset = next;
  return SZ_OK;
}

// The SDK allocates by the counts a header declares; what no input of this size needs is refused,
// and the header then goes unweighed. What it allocates is held here too: a repeated names
// property makes it drop its first tables without freeing them (the reader's own allocator
// frees all at the end in the same way).
std::unordered_set<void *> &Held() {
  static std::unordered_set<void *> held;
  return held;
}
void *Alloc(ISzAllocPtr, size_t size) {
  void *block = size == 0 || size > (16u << 20) ? nullptr : std::malloc(size);
  if (block != nullptr) Held().insert(block);
  return block;
}
void Free(ISzAllocPtr, void *address) {
  if (Held().erase(address) != 0) std::free(address);
}

void Put(std::vector<unsigned char> &out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  static const bool crc_ready = (CrcGenerateTable(), true);
  (void)crc_ready;
  const std::uint64_t max_entries = data[0];
  const std::span<const unsigned char> header{data + 1, size - 1};
  const dvh::ArchiveError judged = dvh::JudgeSevenZipHeader(header, max_entries);

  // The header after 64 KiB of packed bytes, so that small packed streams it declares lie within.
  constexpr std::size_t kPacked = 64 << 10;
  std::vector<unsigned char> archive{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 0, 0, 0, 0};
  Put(archive, kPacked, 8);
  Put(archive, header.size(), 8);
  Put(archive, CrcCalc(header.data(), header.size()), 4);
  const std::uint32_t start = CrcCalc(archive.data() + 12, 20);
  for (int i = 0; i < 4; ++i) archive[8 + i] = static_cast<unsigned char>(start >> (8 * i));
  archive.resize(archive.size() + kPacked, 0);
  archive.insert(archive.end(), header.begin(), header.end());

  MemoryStream stream{{Read, Seek}, &archive, 0};
  std::vector<Byte> buffer(1 << 16);
  CLookToRead2 look{};
  look.buf = buffer.data();
  look.bufSize = buffer.size();
  look.realStream = &stream.vt;
  LookToRead2_CreateVTable(&look, False);
  LookToRead2_INIT(&look);
  const ISzAlloc alloc = {Alloc, Free};
  CSzArEx db;
  SzArEx_Init(&db);
  const bool read = SzArEx_Open(&db, &look.vt, &alloc, &alloc) == SZ_OK;
  const std::uint32_t files = db.NumFiles;
  SzArEx_Free(&db, &alloc);
  for (void *left : Held()) std::free(left);
  Held().clear();
  if (!read) return 0;
  if (files > max_entries && judged == dvh::ArchiveError::None) __builtin_trap();
  if (files <= max_entries && judged == dvh::ArchiveError::TooLarge) __builtin_trap();
  return 0;
}
