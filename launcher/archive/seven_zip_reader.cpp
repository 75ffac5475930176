#include "seven_zip_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "archive_internal.h"
#include "archive_spool.h"
#include "entry_names.h"
#include "seven_zip_header.h"

extern "C" {
#include "7zCrc.h"
#include "Bra.h"
#include "CpuArch.h"
#include "Delta.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
}

namespace dvh {
namespace {

constexpr std::uint32_t kCopy = 0;
constexpr std::uint32_t kLzma = 0x030101;
constexpr std::uint32_t kLzma2 = 0x21;
constexpr std::uint32_t kDelta = 3;
constexpr std::uint32_t kX86 = 0x03030103;
constexpr std::uint32_t kPpc = 0x03030205;
constexpr std::uint32_t kArm = 0x03030501;
constexpr std::uint32_t kArmt = 0x03030701;
constexpr std::uint32_t kSparc = 0x03030805;
constexpr std::uint32_t kIa64 = 0x03030401;
constexpr std::uint32_t kArm64 = 0xA;
constexpr std::uint32_t kRiscv = 0xB;
// No writer's preset asks a larger dictionary; a block that declares more and is as large as
// that would have the decoder hold it whole.
constexpr std::uint64_t kMostDictionary = 256ull << 20;

constexpr std::size_t kLookBytes = 262144;
constexpr std::size_t kInBytes = 262144;
constexpr std::size_t kPiece = 1048576;
constexpr std::size_t kMaxNameUnits = 4096;
constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr std::uint64_t kMinAllocLimit = 64ull << 20;
constexpr std::uint64_t kReadPiece = 4096;
// The 7z header ids that start a stored header: an encoded one, or the header itself.
constexpr unsigned char kEncodedHeaderId = 0x17;
constexpr unsigned char kHeaderId = 0x01;
constexpr std::size_t kStartHeaderBytes = 32;

ArchiveError FromSdk(SRes res) {
  switch (res) {
    case SZ_OK:
      return ArchiveError::None;
    case SZ_ERROR_MEM:
      return ArchiveError::OutOfMemory;
    case SZ_ERROR_UNSUPPORTED:
      return ArchiveError::Unsupported;
    default:
      return ArchiveError::Damaged;
  }
}

// Allocator handed to the SDK for whole-block extraction. A single request above `limit` is
// refused, so that a block declaring an absurd size ends as OutOfMemory, not as a huge allocation.
struct LimitedAlloc {
  ISzAlloc vt;
  std::uint64_t limit;
};
static_assert(std::is_standard_layout_v<LimitedAlloc> && offsetof(LimitedAlloc, vt) == 0,
              "the SDK hands back a pointer to vt, which is cast to the allocator");

void *AllocLimited(ISzAllocPtr p, size_t size) {
  const auto *self = reinterpret_cast<const LimitedAlloc *>(p);
  if (size == 0 || size > self->limit) return nullptr;
  return std::malloc(size);
}

void FreeLimited(ISzAllocPtr, void *address) {
  std::free(address);
}

// Allocator of the SDK's database: everything the headers make it allocate counts against one
// budget (what is freed is given back), and no single request may exceed the bound on header
// bytes. The SDK allocates the buffer of a header, raw or encoded, before it reads or decodes
// it, so a header that declares more than the bound is refused before any work is done on it.
struct HeaderAlloc {
  ISzAlloc vt;
  HeaderBudget budget;
};
static_assert(std::is_standard_layout_v<HeaderAlloc> && offsetof(HeaderAlloc, vt) == 0,
              "the SDK hands back a pointer to vt, which is cast to the allocator");

void *AllocHeader(ISzAllocPtr p, size_t size) {
  auto *self = const_cast<HeaderAlloc *>(reinterpret_cast<const HeaderAlloc *>(p));
  return self->budget.Allocate(size);
}

void FreeHeader(ISzAllocPtr p, void *address) {
  auto *self = const_cast<HeaderAlloc *>(reinterpret_cast<const HeaderAlloc *>(p));
  self->budget.Release(address);
}

// Seekable input over the archive file. The SDK's callbacks get a pointer to `vt` and cast it
// back to the stream, which is sound only while the stream stays standard-layout: the cancel is
// reached through a pointer for that reason.
struct InStream {
  ISeekInStream vt;
  const ArchiveFile *file;
  std::uint64_t pos;
  std::uint64_t size;
  // Asked before every read, so a cancel ends the header's or a block's decoding in the SDK.
  const ArchiveCancel *cancelled;
  bool cancel_seen;
};
static_assert(std::is_standard_layout_v<InStream> && offsetof(InStream, vt) == 0,
              "the SDK hands back a pointer to vt, which is cast to the stream");

SRes SevenZipRead(ISeekInStreamPtr p, void *buffer, size_t *size) {
  auto *self = const_cast<InStream *>(reinterpret_cast<const InStream *>(p));
  if (self->cancelled != nullptr && *self->cancelled && (*self->cancelled)()) {
    self->cancel_seen = true;
    *size = 0;
    return SZ_ERROR_PROGRESS;
  }
  // The SDK decodes a whole block in one call and reads only when its input runs dry; short
  // reads make it come back (and the cancel be asked) after a few megabytes of output at most.
  const std::uint64_t left = self->size - self->pos;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({*size, left, kReadPiece}));
  if (n > 0 && !self->file->ReadAt(self->pos, buffer, n)) {
    *size = 0;
    return SZ_ERROR_READ;
  }
  self->pos += n;
  *size = n;
  return SZ_OK;
}

SRes SevenZipSeek(ISeekInStreamPtr p, Int64 *offset, ESzSeek origin) {
  auto *self = const_cast<InStream *>(reinterpret_cast<const InStream *>(p));
  Int64 base = 0;
  if (origin == SZ_SEEK_CUR)
    base = static_cast<Int64>(self->pos);
  else if (origin == SZ_SEEK_END)
    base = static_cast<Int64>(self->size);
  // Offsets come from the archive's own headers: check before adding.
  if ((*offset > 0 && base > INT64_MAX - *offset)) return SZ_ERROR_INPUT_EOF;
  const Int64 next = base + *offset;
  if (next < 0 || static_cast<std::uint64_t>(next) > self->size) return SZ_ERROR_INPUT_EOF;
  self->pos = static_cast<std::uint64_t>(next);
  *offset = next;
  return SZ_OK;
}

bool ParseBlock(const CSzArEx &db, unsigned block, CSzFolder &folder, const Byte *&coders) {
  if (block >= db.db.NumFolders) return false;
  coders = db.db.CodersData + db.db.FoCodersOffsets[block];
  CSzData sd;
  sd.Data = coders;
  sd.Size = db.db.FoCodersOffsets[block + 1] - db.db.FoCodersOffsets[block];
  if (SzGetNextFolderItem(&folder, &sd) != SZ_OK || sd.Size != 0) return false;
  return folder.UnpackStream == db.db.FoToMainUnpackSizeIndex[block];
}

// Whether a filter of `method` with `props` property bytes streams; ARM64 and RISC-V may carry
// their start position.
bool FilterStreams(std::uint32_t method, std::uint32_t props) {
  switch (method) {
    case kDelta:
      return props == 1;
    case kX86:
    case kPpc:
    case kArm:
    case kArmt:
    case kSparc:
    case kIa64:
      return props == 0;
    case kArm64:
    case kRiscv:
      return props == 0 || props == 4;
    default:
      return false;
  }
}

std::uint32_t Le32(const Byte *p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The dictionary a coder declares: LZMA's four bytes, LZMA2's one; 0 for other methods.
std::uint64_t DictionaryOf(const CSzCoderInfo &coder, const Byte *coders) {
  if (coder.MethodID == kLzma && coder.PropsSize == LZMA_PROPS_SIZE) return Le32(coders + coder.PropsOffset + 1);
  if (coder.MethodID == kLzma2 && coder.PropsSize == 1) {
    // 40 stands for 4 GiB less a byte; above it the decoder refuses the property itself.
    const unsigned p = coders[coder.PropsOffset];
    if (p > 40) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(2 | (p & 1)) << (p / 2 + 11), 0xFFFFFFFFull);
  }
  return 0;
}

bool Streamable(const CSzFolder &f) {
  if (f.NumPackStreams != 1 || f.PackStreams[0] != 0) return false;
  const CSzCoderInfo &main = f.Coders[0];
  if (main.NumStreams != 1) return false;
  if (main.MethodID != kCopy && main.MethodID != kLzma && main.MethodID != kLzma2) return false;
  if (main.MethodID == kLzma2 && main.PropsSize != 1) return false;
  if (f.NumCoders == 1) return f.NumBonds == 0;
  if (f.NumCoders != 2 || f.NumBonds != 1 || f.Bonds[0].InIndex != 1 || f.Bonds[0].OutIndex != 0)
    return false;
  const CSzCoderInfo &filter = f.Coders[1];
  return filter.NumStreams == 1 && FilterStreams(static_cast<std::uint32_t>(filter.MethodID), filter.PropsSize);
}

// The indices from `first` up to `last`, for a range-for.
struct Indices {
  struct Iterator {
    std::uint32_t at;
    std::uint32_t operator*() const { return at; }
    Iterator &operator++() {
      ++at;
      return *this;
    }
    bool operator!=(const Iterator &other) const { return at != other.at; }
  };
  std::uint32_t first;
  std::uint32_t last;
  Iterator begin() const { return {first}; }
  Iterator end() const { return {last}; }
};

class SevenZipReader final : public ArchiveReader {
 public:
  explicit SevenZipReader(const std::atomic<bool> *closing) : spool_(closing) {
    EnsureLzmaCrcTable();
    alloc_.vt.Alloc = AllocLimited;
    alloc_.vt.Free = FreeLimited;
    alloc_.limit = limits_.max_block_bytes;
    header_alloc_.vt.Alloc = AllocHeader;
    header_alloc_.vt.Free = FreeHeader;
    SzArEx_Init(&db_);
  }

  ~SevenZipReader() override {
    ISzAlloc_Free(&alloc_.vt, cache_);
    SzArEx_Free(&db_, &header_alloc_.vt);
    std::free(look_.buf);
  }

  ArchiveError Open(const std::filesystem::path &path, const ArchiveLimits &limits, const ArchiveCancel &cancelled);
  ArchiveError Extract(std::size_t index, const ArchiveSink &sink) override;
  ArchiveError Take(const std::vector<std::size_t> &indices) override;

 private:
  // Where an entry's bytes are once its block was decoded.
  enum class Kept : unsigned char { No, Spooled, Damaged };

  ArchiveError JudgeBlock(unsigned block) const;
  ArchiveError Decode(unsigned block);
  ArchiveError DecodeInMemory(unsigned block);
  ArchiveError Spool(unsigned block);
  ArchiveError FromCache(std::size_t index, const ArchiveSink &sink) const;
  // The files listed from the block's first to the next block's first; those of no block (empty
  // files, folders) stand among them.
  Indices FilesOf(unsigned block) const { return {db_.FolderToFile[block], db_.FolderToFile[block + 1]}; }
  // Whether the block is streamed into the spool; else it is decoded whole in memory.
  bool StreamsBlock(unsigned block) const {
    return SzAr_GetFolderUnpackSize(&db_.db, block) > limits_.stream_block_bytes && IsStreamableBlock(db_, block);
  }
  // The named entries of `block` whose bytes are still to be kept.
  bool Wanted(std::uint32_t file, unsigned block) const {
    return db_.FileToFolder[file] == block && taken_[file] && kept_[file] == Kept::No &&
           SzArEx_GetFileSize(&db_, file) > 0;
  }
  void Forget(const std::vector<std::uint32_t> &files);
  ArchiveError JudgePlainHeader(std::uint64_t bound) const;

  ArchiveFile file_;
  ArchiveCancel cancelled_;
  InStream stream_{};
  CLookToRead2 look_{};
  CSzArEx db_{};
  ArchiveLimits limits_;
  ArchiveSpool spool_;
  // Every block whose decoding ended, and how; a cancelled one is not held.
  std::map<std::uint32_t, ArchiveError> decoded_;
  DecodeBudget budget_;
  std::vector<bool> taken_;
  std::vector<Kept> kept_;
  // The one block last decoded in memory, whole.
  std::uint32_t cache_block_ = kNoBlock;
  Byte *cache_ = nullptr;
  LimitedAlloc alloc_{};
  HeaderAlloc header_alloc_{{}, HeaderBudget(kHeaderBudgetBytes, 0)};
};

ArchiveError SevenZipReader::Open(const std::filesystem::path &path, const ArchiveLimits &limits,
                                  const ArchiveCancel &cancelled) {
  limits_ = limits;
  budget_.set_limit(limits_.max_total_bytes);
  // Whole-block decoding is checked against max_block_bytes before it starts; this cap
  // only stops a coder that declares an absurd size, so it never goes below 64 MiB.
  alloc_.limit = std::max<std::uint64_t>(limits_.max_block_bytes, kMinAllocLimit);
  if (!file_.Open(path)) return ArchiveError::Unreadable;
  stream_.vt.Read = SevenZipRead;
  stream_.vt.Seek = SevenZipSeek;
  stream_.file = &file_;
  stream_.pos = 0;
  stream_.size = file_.size();
  cancelled_ = cancelled;
  stream_.cancelled = &cancelled_;

  look_.buf = static_cast<Byte *>(std::malloc(kLookBytes));
  if (look_.buf == nullptr) return ArchiveError::OutOfMemory;
  look_.bufSize = kLookBytes;
  look_.realStream = &stream_.vt;
  LookToRead2_CreateVTable(&look_, False);
  LookToRead2_INIT(&look_);

  const std::uint64_t header_bound = HeaderBytesBound(limits_, stream_.size);
  if (const ArchiveError plain = JudgePlainHeader(header_bound); plain != ArchiveError::None) return plain;
  header_alloc_.budget.set_largest(header_bound);
  header_alloc_.budget.Watch(&db_.NumFiles, limits_.max_entries);
  const SRes res = SzArEx_Open(&db_, &look_.vt, &header_alloc_.vt, &header_alloc_.vt);
  if (stream_.cancel_seen) return ArchiveError::Cancelled;
  if (header_alloc_.budget.judged() != ArchiveError::None) return header_alloc_.budget.judged();
  if (res == SZ_ERROR_MEM && header_alloc_.budget.refused()) return ArchiveError::TooLarge;
  if (res != SZ_OK) return FromSdk(res);
  if (db_.NumFiles > limits_.max_entries) return ArchiveError::TooLarge;
  // Files without a names property have no name table at all: the SDK's name lookup would read
  // through a null one.
  if (db_.NumFiles != 0 && db_.FileNameOffsets == nullptr) return ArchiveError::Damaged;

  std::vector<UInt16> units;
  entries.reserve(db_.NumFiles);
  for (UInt32 i = 0; i < db_.NumFiles; ++i) {
    const size_t count = SzArEx_GetFileNameUtf16(&db_, i, nullptr);
    if (count < 2 || count > kMaxNameUnits) return ArchiveError::Damaged;
    units.assign(count, 0);
    SzArEx_GetFileNameUtf16(&db_, i, units.data());
    ArchiveEntry entry;
    entry.name = ForwardSlashes(FromUtf16(units.data(), count - 1));
    entry.size = SzArEx_GetFileSize(&db_, i);
    entry.directory = SzArEx_IsDir(&db_, i);
    if (SzBitWithVals_Check(&db_.Attribs, i)) {
      const UInt32 attributes = db_.Attribs.Vals[i];
      entry.symlink = (attributes & 0x400u) != 0 || (attributes & 0xF0008000u) == 0xA0008000u;
    }
    CheckEntryName(entry);
    entries.push_back(std::move(entry));
  }
  taken_.assign(db_.NumFiles, true);
  kept_.assign(db_.NumFiles, Kept::No);
  return ArchiveError::None;
}

// A header stored plainly is judged before the SDK reads it (an encoded one is judged by the
// budget once decoded). What cannot be read here is left to the SDK, which refuses it itself.
ArchiveError SevenZipReader::JudgePlainHeader(std::uint64_t bound) const {
  unsigned char start[kStartHeaderBytes];
  if (!file_.ReadAt(0, start, sizeof start)) return ArchiveError::None;
  const auto le64 = [&start](std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{start[at + i]} << (8 * i);
    return value;
  };
  // The SDK checks both checksums before it parses anything: a damaged header is damaged,
  // whatever it declares.
  if (CrcCalc(start + 12, 20) != Le32(start + 8)) return ArchiveError::Damaged;
  const std::uint64_t offset = le64(12), size = le64(20);
  const std::uint64_t file_bytes = file_.size();
  if (size == 0 || size > bound || file_bytes < kStartHeaderBytes + size ||
      offset > file_bytes - kStartHeaderBytes - size)
    return ArchiveError::None;
  std::vector<unsigned char> header(static_cast<std::size_t>(size));
  if (!file_.ReadAt(kStartHeaderBytes + offset, header.data(), header.size())) return ArchiveError::None;
  if (CrcCalc(header.data(), header.size()) != Le32(start + 28)) return ArchiveError::Damaged;
  if (header[0] != kHeaderId) return ArchiveError::None;
  return JudgeSevenZipHeader(header, limits_.max_entries);
}

ArchiveError SevenZipReader::Extract(std::size_t index, const ArchiveSink &sink) {
  if (index >= entries.size()) return ArchiveError::Unsupported;
  const ArchiveEntry &entry = entries[index];
  if (IsRefusedEntry(entry)) return ArchiveError::Unsupported;
  const std::uint32_t block = db_.FileToFolder[index];
  if (block == kNoBlock || entry.size == 0) return ArchiveError::None;
  for (bool fresh = false;; fresh = true) {
    if (const auto found = decoded_.find(block); found != decoded_.end() && found->second != ArchiveError::None)
      return found->second;
    if (kept_[index] == Kept::Damaged) return ArchiveError::Damaged;
    if (cache_block_ == block) return FromCache(index, sink);
    if (kept_[index] == Kept::Spooled) return spool_.Read(index, entry.size, sink);
    if (fresh) return ArchiveError::Damaged;
    // Not decoded yet, or decoded while this entry was not named: it is named now.
    taken_[index] = true;
    const ArchiveError decoded = Decode(block);
    // A cancel, or no spool folder to keep the bytes in, is no verdict on the block: it is
    // decoded afresh next time.
    if (decoded == ArchiveError::Cancelled || (decoded == ArchiveError::Unreadable && spool_.folder().empty()))
      return decoded;
    decoded_[block] = decoded;
  }
}

ArchiveError SevenZipReader::Take(const std::vector<std::size_t> &indices) {
  // An index outside the list is refused as Extract refuses it, and nothing is named.
  if (std::any_of(indices.begin(), indices.end(), [this](std::size_t i) { return i >= taken_.size(); }))
    return ArchiveError::Unsupported;
  std::fill(taken_.begin(), taken_.end(), false);
  for (const std::size_t i : indices) taken_[i] = true;
  // What reaching them costs, from what the header declares: every block that holds a named
  // entry not kept yet, decoded once and whole.
  std::vector<bool> needed(db_.db.NumFolders, false);
  for (std::uint32_t i = 0; i < db_.NumFiles; ++i) {
    const std::uint32_t block = db_.FileToFolder[i];
    if (block == kNoBlock || !Wanted(i, block)) continue;
    // A block that failed fails again; one decoded while this entry was not named is decoded anew.
    if (const auto found = decoded_.find(block); found != decoded_.end() && found->second != ArchiveError::None)
      return found->second;
    needed[block] = true;
  }
  std::uint64_t need = 0;
  for (const std::uint32_t block : Indices{0, db_.db.NumFolders}) {
    if (!needed[block]) continue;
    if (const ArchiveError judged = JudgeBlock(block); judged != ArchiveError::None) return judged;
    const std::uint64_t size = SzAr_GetFolderUnpackSize(&db_.db, block);
    need = size > UINT64_MAX - need ? UINT64_MAX : need + size;
  }
  return budget_.Fits(need) ? ArchiveError::None : ArchiveError::TooLarge;
}

// What a block would hold in memory, judged before it is decoded: a decoder's dictionary is cut
// to its output, but no further than the dictionary itself; and a block the spool cannot stream
// is held whole with every coder's output.
ArchiveError SevenZipReader::JudgeBlock(unsigned block) const {
  CSzFolder folder;
  const Byte *coders = nullptr;
  if (!ParseBlock(db_, block, folder, coders)) return ArchiveError::None;  // the decoders refuse it
  const bool streamed = StreamsBlock(block);
  std::uint64_t held = 0;
  for (std::uint32_t c = 0; c < folder.NumCoders; ++c) {
    const std::uint64_t output = db_.db.CoderUnpackSizes[db_.db.FoToCoderUnpackSizes[block] + c];
    if (DictionaryOf(folder.Coders[c], coders) > kMostDictionary && output > kMostDictionary)
      return ArchiveError::TooLarge;
    if (__builtin_add_overflow(held, output, &held)) held = UINT64_MAX;
  }
  if (!streamed && std::max(held, SzAr_GetFolderUnpackSize(&db_.db, block)) > limits_.max_block_bytes)
    return ArchiveError::TooLarge;
  return ArchiveError::None;
}

ArchiveError SevenZipReader::Decode(unsigned block) {
  if (const ArchiveError judged = JudgeBlock(block); judged != ArchiveError::None) return judged;
  const std::uint64_t size = SzAr_GetFolderUnpackSize(&db_.db, block);
  bool wanted = false;
  for (const std::uint32_t i : FilesOf(block)) wanted = wanted || Wanted(i, block);
  if (!budget_.Fits(size)) return ArchiveError::TooLarge;
  // Asked before any work on the block, too: a caller that goes on after one cancelled entry
  // meets the cancel at once at the next.
  if (cancelled_ && cancelled_()) return ArchiveError::Cancelled;
  if (wanted && spool_.folder().empty() && !spool_.Create()) return ArchiveError::Unreadable;
  budget_.Reserve(size);
  const ArchiveError result = StreamsBlock(block) ? Spool(block) : DecodeInMemory(block);
  if (result == ArchiveError::Cancelled) budget_.GiveBack(size);
  return result;
}

// The spool files of `files` go, and their entries are not kept.
void SevenZipReader::Forget(const std::vector<std::uint32_t> &files) {
  std::error_code ec;
  for (const std::uint32_t i : files) {
    std::filesystem::remove(spool_.folder() / std::to_string(i), ec);
    kept_[i] = Kept::No;
  }
}

ArchiveError SevenZipReader::DecodeInMemory(unsigned block) {
  const std::uint64_t size = SzAr_GetFolderUnpackSize(&db_.db, block);
  cache_block_ = kNoBlock;
  ISzAlloc_Free(&alloc_.vt, cache_);
  cache_ = nullptr;
  Byte *buffer = size == 0 ? nullptr : static_cast<Byte *>(ISzAlloc_Alloc(&alloc_.vt, static_cast<size_t>(size)));
  if (size != 0 && buffer == nullptr) return ArchiveError::OutOfMemory;
  const SRes res =
      SzAr_DecodeFolder(&db_.db, block, &look_.vt, db_.dataPos, buffer, static_cast<size_t>(size), &alloc_.vt);
  if (stream_.cancel_seen || res != SZ_OK) {
    ISzAlloc_Free(&alloc_.vt, buffer);
    if (!stream_.cancel_seen) return FromSdk(res);
    stream_.cancel_seen = false;
    return ArchiveError::Cancelled;
  }
  cache_ = buffer;
  cache_block_ = block;
  // Each file is checked now; the named ones are kept, for when this block is no longer held.
  const std::uint64_t first = db_.UnpackPositions[db_.FolderToFile[block]];
  std::vector<std::uint32_t> written;
  for (const std::uint32_t i : FilesOf(block)) {
    if (db_.FileToFolder[i] != block) continue;
    const std::uint64_t at = db_.UnpackPositions[i] - first, n = SzArEx_GetFileSize(&db_, i);
    if (at > size || n > size - at) {
      Forget(written);
      return ArchiveError::Damaged;
    }
    if (SzBitWithVals_Check(&db_.CRCs, i) && CrcCalc(cache_ + at, static_cast<size_t>(n)) != db_.CRCs.Vals[i]) {
      kept_[i] = Kept::Damaged;
      continue;
    }
    if (!Wanted(i, block)) continue;
    std::ofstream out = spool_.Write(i);
    out.write(reinterpret_cast<const char *>(cache_ + at), static_cast<std::streamsize>(n));
    out.close();
    kept_[i] = Kept::Spooled;
    written.push_back(i);
    if (out.fail()) {
      Forget(written);
      return ArchiveError::Unreadable;
    }
  }
  return ArchiveError::None;
}

ArchiveError SevenZipReader::FromCache(std::size_t index, const ArchiveSink &sink) const {
  const std::uint64_t at = db_.UnpackPositions[index] - db_.UnpackPositions[db_.FolderToFile[cache_block_]];
  const std::size_t size = static_cast<std::size_t>(SzArEx_GetFileSize(&db_, index));
  for (size_t done = 0; done < size;) {
    const size_t n = std::min(kPiece, size - done);
    if (!sink(cache_ + at + done, n)) return ArchiveError::Cancelled;
    done += n;
  }
  return ArchiveError::None;
}

ArchiveError SevenZipReader::Spool(unsigned block) {
  std::uint32_t current = db_.FolderToFile[block];
  const std::uint32_t end = db_.FolderToFile[block + 1];
  bool written = true;
  bool crc_ok = true;
  bool keeping = false;  // the current file's bytes go to its spool file
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint64_t owed = 0;
  std::ofstream out;
  std::vector<std::uint32_t> kept;

  auto finish_file = [&]() -> bool {
    if (keeping) {
      out.close();
      written = !out.fail();
      kept.push_back(current);
      kept_[current] = Kept::Spooled;
    }
    if (SzBitWithVals_Check(&db_.CRCs, current) && db_.CRCs.Vals[current] != CRC_GET_DIGEST(crc)) {
      crc_ok = false;
      return false;
    }
    return written;
  };
  // Moves to the next file of the block that carries data; a named one gets its spool file, the
  // bytes of the others are checked and dropped.
  auto open_next = [&]() -> bool {
    for (; current < end; ++current) {
      if (db_.FileToFolder[current] != block) continue;
      keeping = Wanted(current, block);
      if (keeping) {
        out = spool_.Write(current);
        if (!out) {
          written = false;
          return false;
        }
      }
      crc = CRC_INIT_VAL;
      owed = SzArEx_GetFileSize(&db_, current);
      if (owed > 0) return true;
      if (!finish_file()) return false;
    }
    return true;
  };

  std::uint32_t block_crc = CRC_INIT_VAL;
  ArchiveError streamed = ArchiveError::Damaged;
  if (open_next()) {
    streamed = StreamBlock(db_, block, file_, [&](const unsigned char *data, size_t n) {
      if (cancelled_ && cancelled_()) return false;
      block_crc = CrcUpdate(block_crc, data, n);
      while (n > 0 && current < end) {
        const size_t take = static_cast<size_t>(std::min<std::uint64_t>(owed, n));
        crc = CrcUpdate(crc, data, take);
        if (keeping) {
          out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(take));
          if (!out) {
            written = false;
            return false;
          }
        }
        owed -= take;
        data += take;
        n -= take;
        if (owed == 0) {
          if (!finish_file()) return false;
          ++current;
          if (!open_next()) return false;
        }
      }
      return true;
    });
  }
  if (out.is_open()) out.close();
  if (keeping && current < end) {
    std::error_code ec;
    std::filesystem::remove(spool_.folder() / std::to_string(current), ec);
  }
  // A cancel stops the stream, which answers Cancelled; a failed write or checksum stops it too.
  ArchiveError result = streamed;
  if (!written)
    result = ArchiveError::Unreadable;
  else if (!crc_ok)
    result = ArchiveError::Damaged;
  // (A block decoded whole has completed all its files: the SDK makes their sizes add up to it.)
  // Some archives check the block as a whole rather than (or besides) each file.
  else if (streamed == ArchiveError::None && SzBitWithVals_Check(&db_.db.FolderCRCs, block) &&
           db_.db.FolderCRCs.Vals[block] != CRC_GET_DIGEST(block_crc))
    result = ArchiveError::Damaged;
  // What was spooled of a block that did not decode whole goes: a cancelled one is decoded
  // afresh, a failed one fails for all its entries.
  if (result != ArchiveError::None) Forget(kept);
  return result;
}

void *StreamAlloc(ISzAllocPtr, size_t size) {
  return size == 0 ? nullptr : std::malloc(size);
}
void StreamFree(ISzAllocPtr, void *address) {
  std::free(address);
}
const ISzAlloc kStreamAlloc = {StreamAlloc, StreamFree};

}  // namespace

// Kept before each header allocation, in room aligned for any type.
struct HeaderBudget::Block {
  std::size_t size;
  Block *prev;
  Block *next;
};

namespace {
constexpr std::size_t kBlockRoom =
    (sizeof(HeaderBudget::Block) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
unsigned char *BytesOf(const HeaderBudget::Block *block) {
  return reinterpret_cast<unsigned char *>(const_cast<HeaderBudget::Block *>(block)) + kBlockRoom;
}
}  // namespace

HeaderBudget::~HeaderBudget() {
  while (held_ != nullptr) Release(BytesOf(held_));
}

void *HeaderBudget::Allocate(std::size_t size) {
  if (size == 0) return nullptr;
  if (size > largest_ || size > total_ - used_ || (count_ != nullptr && *count_ > most_)) {
    refused_ = true;
    return nullptr;
  }
  auto *block = static_cast<Block *>(std::malloc(kBlockRoom + size));
  if (block == nullptr) return nullptr;
  *block = Block{size, nullptr, held_};
  if (held_ != nullptr) held_->prev = block;
  held_ = block;
  ++held_count_;
  used_ += size;
  if (first_ == nullptr) first_ = BytesOf(block);
  return BytesOf(block);
}

void HeaderBudget::Release(void *address) {
  if (address == nullptr) return;
  auto *block = reinterpret_cast<Block *>(static_cast<unsigned char *>(address) - kBlockRoom);
  if (address == first_) JudgeDecoded(block);
  (block->prev != nullptr ? block->prev->next : held_) = block->next;
  if (block->next != nullptr) block->next->prev = block->prev;
  --held_count_;
  used_ -= block->size;
  std::free(block);
}

void HeaderBudget::JudgeDecoded(const Block *raw) {
  // The SDK frees the stored header as soon as the encoded one it described is decoded, and
  // before it parses that: the one block held besides is then the decoded header. (A stored plain
  // header is freed only after its parse, and is judged before the SDK reads it.)
  if (count_ == nullptr || held_count_ != 2 || BytesOf(raw)[0] != kEncodedHeaderId) return;
  const Block *decoded = held_ == raw ? raw->next : held_;
  unsigned char *bytes = BytesOf(decoded);
  judged_ = JudgeSevenZipHeader({bytes, decoded->size}, most_);
  if (judged_ != ArchiveError::None) bytes[0] = 0;
}

std::uint64_t HeaderBytesBound(const ArchiveLimits &limits, std::uint64_t archive_bytes) {
  constexpr std::uint64_t kFixed = 64 << 10;
  constexpr std::uint64_t kPerEntry = 640;
  constexpr std::uint64_t kRatio = 4096;
  const std::uint64_t by_entries = limits.max_entries >= (kHeaderBudgetBytes - kFixed) / kPerEntry
                                       ? kHeaderBudgetBytes
                                       : kFixed + limits.max_entries * kPerEntry;
  const std::uint64_t by_size =
      archive_bytes >= kHeaderBudgetBytes / kRatio ? kHeaderBudgetBytes : std::max(kFixed, archive_bytes * kRatio);
  return std::min(by_entries, by_size);
}

bool IsStreamableBlock(const CSzArEx &db, unsigned block) {
  CSzFolder folder;
  const Byte *coders = nullptr;
  return ParseBlock(db, block, folder, coders) && Streamable(folder);
}

ArchiveError StreamBlock(const CSzArEx &db, unsigned block, const ArchiveFile &file,
                         const ArchiveSink &sink) {
  CSzFolder folder;
  const Byte *coders = nullptr;
  if (!ParseBlock(db, block, folder, coders) || !Streamable(folder)) return ArchiveError::Unsupported;
  EnsureLzmaCrcTable();

  const CSzCoderInfo &main = folder.Coders[0];
  CLzmaDec lzma;
  CLzma2Dec lzma2;
  LzmaDec_CONSTRUCT(&lzma);
  Lzma2Dec_CONSTRUCT(&lzma2);
  // No distance can reach further back than the bytes the block holds, so the dictionary
  // is never made larger than the block: a header cannot make us reserve gigabytes for a
  // few bytes of data, and the output is the same.
  const std::uint64_t unpack_size = SzAr_GetFolderUnpackSize(&db.db, block);
  if (main.MethodID == kLzma) {
    if (main.PropsSize != LZMA_PROPS_SIZE) return ArchiveError::Unsupported;
    Byte props[LZMA_PROPS_SIZE];
    std::memcpy(props, coders + main.PropsOffset, LZMA_PROPS_SIZE);
    // Byte by byte: the SDK's word macros read unaligned words, which props + 1 is.
    const std::uint32_t dictionary = std::uint32_t(props[1]) | std::uint32_t(props[2]) << 8 |
                                     std::uint32_t(props[3]) << 16 | std::uint32_t(props[4]) << 24;
    const std::uint64_t needed = std::max<std::uint64_t>(unpack_size, 4096);
    if (dictionary > needed)
      for (int i = 0; i < 4; ++i) props[1 + i] = static_cast<Byte>(needed >> (8 * i));
    const SRes res = LzmaDec_Allocate(&lzma, props, LZMA_PROPS_SIZE, &kStreamAlloc);
    if (res != SZ_OK) return FromSdk(res);
    LzmaDec_Init(&lzma);
  } else if (main.MethodID == kLzma2) {
    Byte prop = coders[main.PropsOffset];
    for (Byte p = 0; prop <= 40 && p < prop; ++p) {
      const std::uint64_t size = static_cast<std::uint64_t>(2 | (p & 1)) << (p / 2 + 11);
      if (size >= unpack_size) {
        prop = p;
        break;
      }
    }
    const SRes res = Lzma2Dec_Allocate(&lzma2, prop, &kStreamAlloc);
    if (res != SZ_OK) return FromSdk(res);
    Lzma2Dec_Init(&lzma2);
  }
  struct Decoders {
    CLzmaDec *a;
    CLzma2Dec *b;
    ~Decoders() {
      LzmaDec_Free(a, &kStreamAlloc);
      LzmaDec_Free(&b->decoder, &kStreamAlloc);
    }
  } release{&lzma, &lzma2};

  std::uint32_t filter = 0;
  unsigned delta = 0;
  Byte delta_state[DELTA_STATE_SIZE];
  std::uint32_t x86_state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  std::uint32_t position = 0;
  if (folder.NumCoders == 2) {
    const CSzCoderInfo &f = folder.Coders[1];
    filter = static_cast<std::uint32_t>(f.MethodID);
    if (filter == kDelta) {
      delta = static_cast<unsigned>(coders[f.PropsOffset]) + 1;
      Delta_Init(delta_state);
    }
    // ARM64 and RISC-V may start at a declared position, aligned as the SDK requires.
    if ((filter == kArm64 || filter == kRiscv) && f.PropsSize == 4) {
      position = Le32(coders + f.PropsOffset);
      if ((position & (filter == kArm64 ? 3u : 1u)) != 0) return ArchiveError::Unsupported;
    }
  }

  const std::uint32_t pack_index = db.db.FoStartPackStreamIndex[block];
  std::uint64_t pack_pos = db.dataPos + db.db.PackPositions[pack_index];
  std::uint64_t pack_left = db.db.PackPositions[pack_index + 1] - db.db.PackPositions[pack_index];
  std::uint64_t to_produce = SzAr_GetFolderUnpackSize(&db.db, block);

  std::vector<Byte> in(kInBytes, 0);
  std::vector<Byte> out(kPiece, 0);
  size_t in_pos = 0;
  size_t in_size = 0;
  size_t filled = 0;

  while (to_produce > 0) {
    if (in_pos == in_size && pack_left > 0) {
      const size_t n = static_cast<size_t>(std::min<std::uint64_t>(pack_left, kInBytes));
      if (!file.ReadAt(pack_pos, in.data(), n)) return ArchiveError::Unreadable;
      pack_pos += n;
      pack_left -= n;
      in_pos = 0;
      in_size = n;
    }
    SizeT room = static_cast<SizeT>(std::min<std::uint64_t>(out.size() - filled, to_produce));
    SizeT src_len = in_size - in_pos;
    if (main.MethodID == kLzma || main.MethodID == kLzma2) {
      ELzmaStatus status;
      const SRes res = main.MethodID == kLzma
                           ? LzmaDec_DecodeToBuf(&lzma, out.data() + filled, &room, in.data() + in_pos,
                                                 &src_len, LZMA_FINISH_ANY, &status)
                           : Lzma2Dec_DecodeToBuf(&lzma2, out.data() + filled, &room, in.data() + in_pos,
                                                  &src_len, LZMA_FINISH_ANY, &status);
      if (res != SZ_OK) return FromSdk(res);
    } else {
      const SizeT n = std::min(room, src_len);
      std::memcpy(out.data() + filled, in.data() + in_pos, n);
      room = n;
      src_len = n;
    }
    if (room == 0 && src_len == 0) return ArchiveError::Damaged;
    in_pos += src_len;
    filled += room;
    to_produce -= room;

    // The filter sees the whole filled part; what it leaves unconverted stays for the next round.
    size_t converted = filled;
    if (filter == kDelta) {
      Delta_Decode(delta_state, delta, out.data(), filled);
    } else if (filter != 0) {
      Byte *stop = nullptr;
      switch (filter) {
        case kX86:
          stop = z7_BranchConvSt_X86_Dec(out.data(), filled, position, &x86_state);
          break;
        case kPpc:
          stop = z7_BranchConv_PPC_Dec(out.data(), filled, position);
          break;
        case kArm:
          stop = z7_BranchConv_ARM_Dec(out.data(), filled, position);
          break;
        case kArmt:
          stop = z7_BranchConv_ARMT_Dec(out.data(), filled, position);
          break;
        case kSparc:
          stop = z7_BranchConv_SPARC_Dec(out.data(), filled, position);
          break;
        case kIa64:
          stop = z7_BranchConv_IA64_Dec(out.data(), filled, position);
          break;
        case kArm64:
          stop = z7_BranchConv_ARM64_Dec(out.data(), filled, position);
          break;
        case kRiscv:
          stop = z7_BranchConv_RISCV_Dec(out.data(), filled, position);
          break;
        default:
          break;
      }
      converted = static_cast<size_t>(stop - out.data());
      position += static_cast<std::uint32_t>(converted);
    }
    if (to_produce > 0) {
      if (converted > 0) {
        if (!sink(out.data(), converted)) return ArchiveError::Cancelled;
        std::memmove(out.data(), out.data() + converted, filled - converted);
        filled -= converted;
      }
    } else if (filled > 0) {
      if (!sink(out.data(), filled)) return ArchiveError::Cancelled;
    }
  }
  return ArchiveError::None;
}

std::unique_ptr<ArchiveReader> OpenSevenZip(const std::filesystem::path &path, const ArchiveLimits &limits,
                                            ArchiveError &error, const ArchiveCancel &cancelled,
                                            const std::atomic<bool> *closing) {
  auto reader = std::make_unique<SevenZipReader>(closing);
  error = reader->Open(path, limits, cancelled);
  if (error != ArchiveError::None) return nullptr;
  return reader;
}

}  // namespace dvh
