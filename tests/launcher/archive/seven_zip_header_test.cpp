// The judge of 7z headers: what it refuses before the SDK parses a header, and that it reads a
// header as the SDK consumes it (not by the sizes a header claims).
#include "seven_zip_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
}

namespace {

using dvh::ArchiveError;
using Bytes = std::vector<unsigned char>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The 7z number in its shortest form, or in the form of `extra` bytes after the first.
Bytes Num(std::uint64_t value, int extra = -1) {
  if (extra < 0)
    for (extra = 0; extra < 8 && value >= (std::uint64_t{1} << (8 * extra + 7 - extra)); ++extra) {
    }
  Bytes out{
      static_cast<unsigned char>(extra == 8 ? 0xFF : ((0xFF00u >> extra) & 0xFF) | (value >> (8 * extra)))};
  for (int i = 0; i < extra; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
  return out;
}

Bytes Fill(std::size_t n, unsigned char byte) {
  return Bytes(n, byte);
}

// A vector of `count` set bits.
Bytes Bits(std::size_t count) {
  Bytes out(count / 8, 0xFF);
  if (count % 8 != 0) out.push_back(static_cast<unsigned char>(0xFF << (8 - count % 8)));
  return out;
}

Bytes Prop(unsigned char id, const Bytes &body) {
  return Cat({{id}, Num(body.size()), body});
}

// Properties of `files` files, each as a writer stores it.
Bytes EmptyStreams(std::size_t files) {
  return Prop(0x0E, Bits(files));
}
Bytes Attributes(std::size_t files) {
  return Prop(0x15, Cat({{1, 0}, Fill(4 * files, 0x20)}));
}
Bytes Times(unsigned char id, std::size_t files) {
  return Prop(id, Cat({{1, 0}, Fill(8 * files, 0x11)}));
}
Bytes Names(std::size_t files) {
  Bytes body{0};
  for (std::size_t i = 0; i < files; ++i)
    body.insert(body.end(), {'f', 0, static_cast<unsigned char>('a' + i % 26), 0, 0, 0});
  return Prop(0x11, body);
}

Bytes Files(std::uint64_t count, const Bytes &props, const Bytes &count_bytes = {}) {
  return Cat({{0x05}, count_bytes.empty() ? Num(count) : count_bytes, props, {0x00}});
}
Bytes Header(std::initializer_list<Bytes> parts) {
  return Cat({{0x01}, Cat(parts), {0x00}});
}

// Main streams: `folders` folders of one copy coder and one packed stream each, then the parts
// given after the unpack sizes (a checksum list, say), then the sub-streams part.
Bytes Streams(std::size_t folders, const Bytes &pack_tail, const Bytes &unpack_tail,
              const Bytes &substreams) {
  Bytes pack = Cat({{0x06}, Num(0), Num(folders), {0x09}});
  for (std::size_t i = 0; i < folders; ++i) pack = Cat({pack, Num(10)});
  pack = Cat({pack, pack_tail, {0x00}});
  Bytes unpack = Cat({{0x07, 0x0B}, Num(folders), {0x00}});
  for (std::size_t i = 0; i < folders; ++i) unpack = Cat({unpack, {0x01, 0x01, 0x00}});
  unpack = Cat({unpack, {0x0C}});
  for (std::size_t i = 0; i < folders; ++i) unpack = Cat({unpack, Num(10)});
  unpack = Cat({unpack, unpack_tail, {0x00}});
  return Cat({{0x04}, pack, unpack, substreams, {0x00}});
}
Bytes SubStreams(std::initializer_list<std::uint32_t> per_folder, const Bytes &tail = {}) {
  Bytes out{0x08, 0x0D};
  for (std::uint32_t n : per_folder) out = Cat({out, Num(n)});
  return Cat({out, tail, {0x00}});
}
// The same streams as the extra streams a header may hold before its main ones.
Bytes Additional(Bytes streams) {
  streams[0] = 0x03;
  return streams;
}
// A checksum list of `count` items, all defined.
Bytes Crcs(std::size_t count) {
  return Cat({{0x0A, 0x01}, Fill(4 * count, 0xC3)});
}

// What the SDK's own parse makes of `header` stored plainly after `packed` bytes of packed data:
// whether it reads it, and how many files it lists then.
struct SdkRead {
  bool read = false;
  std::uint32_t files = 0;
};

struct MemoryStream {
  ISeekInStream vt;
  const Bytes *bytes;
  std::size_t pos;
};

SdkRead ReadWithTheSdk(const Bytes &header, std::size_t packed) {
  static const bool crc_ready = (CrcGenerateTable(), true);
  (void)crc_ready;
  Bytes archive{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 0, 0, 0, 0};
  const auto le = [&archive](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) archive.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  le(packed, 8);
  le(header.size(), 8);
  le(CrcCalc(header.data(), header.size()), 4);
  const std::uint32_t start = CrcCalc(archive.data() + 12, 20);
  for (int i = 0; i < 4; ++i) archive[8 + i] = static_cast<unsigned char>(start >> (8 * i));
  archive.resize(archive.size() + packed, 0);
  archive.insert(archive.end(), header.begin(), header.end());

  MemoryStream stream{{}, &archive, 0};
  stream.vt.Read = [](ISeekInStreamPtr p, void *buffer, size_t *size) -> SRes {
    auto *self = const_cast<MemoryStream *>(reinterpret_cast<const MemoryStream *>(p));
    const std::size_t n = std::min(*size, self->bytes->size() - self->pos);
    std::memcpy(buffer, self->bytes->data() + self->pos, n);
    self->pos += n;
    *size = n;
    return SZ_OK;
  };
  stream.vt.Seek = [](ISeekInStreamPtr p, Int64 *offset, ESzSeek origin) -> SRes {
    auto *self = const_cast<MemoryStream *>(reinterpret_cast<const MemoryStream *>(p));
    const Int64 base = origin == SZ_SEEK_SET ? 0
                       : origin == SZ_SEEK_CUR ? static_cast<Int64>(self->pos)
                                               : static_cast<Int64>(self->bytes->size());
    const Int64 next = base + *offset;
    if (next < 0 || static_cast<std::size_t>(next) > self->bytes->size()) return SZ_ERROR_INPUT_EOF;
    self->pos = static_cast<std::size_t>(next);
    *offset = next;
    return SZ_OK;
  };
  CLookToRead2 look{};
  std::vector<Byte> buffer(1 << 16);
  look.buf = buffer.data();
  look.bufSize = buffer.size();
  look.realStream = &stream.vt;
  LookToRead2_CreateVTable(&look, False);
  LookToRead2_INIT(&look);
  CSzArEx db;
  SzArEx_Init(&db);
  const ISzAlloc alloc = {SzAlloc, SzFree};
  SdkRead result;
  result.read = SzArEx_Open(&db, &look.vt, &alloc, &alloc) == SZ_OK;
  result.files = db.NumFiles;
  SzArEx_Free(&db, &alloc);
  return result;
}

// Main streams of one folder whose coders are given whole (their flags, ids, properties, bonds
// and packed streams) with `outputs` coder outputs, `packed` packed streams of 10 bytes each, and
// `streams` files in it.
Bytes CoderStreams(const Bytes &coders, std::size_t outputs, std::size_t packed, std::uint32_t streams) {
  Bytes pack = Cat({{0x06}, Num(0), Num(packed), {0x09}});
  for (std::size_t i = 0; i < packed; ++i) pack = Cat({pack, Num(10)});
  pack = Cat({pack, {0x00}});
  Bytes unpack = Cat({{0x07, 0x0B}, Num(1), {0x00}, coders, {0x0C}});
  for (std::size_t i = 0; i < outputs; ++i) unpack = Cat({unpack, Num(100)});
  unpack = Cat({unpack, {0x00}});
  Bytes sizes{0x09};
  for (std::uint32_t i = 1; i < streams; ++i) sizes = Cat({sizes, Num(1)});
  return Cat({{0x04}, pack, unpack, SubStreams({streams}, streams > 1 ? sizes : Bytes{}), {0x00}});
}

// LZMA, then the x86 branch converter behind it, as the SDK takes the pair.
const Bytes kLzmaThenX86 = Cat({Num(2), {0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0, 0, 0x10, 0},
                                {0x04, 0x03, 0x03, 0x01, 0x03}, Num(1), Num(0)});
// Three LZMA coders and the two-call branch converter of four inputs, as the 7z tool stores them.
const Bytes kBcj2 = Cat({Num(4), {0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0, 0, 0x10, 0},
                         {0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0, 0, 0x10, 0},
                         {0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0, 0, 0x10, 0},
                         {0x14, 0x03, 0x03, 0x01, 0x1B, 0x04, 0x01},
                         // Bonds: input 5 from output 0, 4 from 1, 3 from 2; packed inputs 2, 6, 1, 0.
                         Num(5), Num(0), Num(4), Num(1), Num(3), Num(2), Num(2), Num(6), Num(1), Num(0)});

// Headers checked against the SDK's own parse: the judge never lets pass one the SDK lists with
// more files than the limit, and never refuses one it lists within the limit but for the designed
// differences (a looping property repeated). The rows walk an empty-file vector (read by the
// count of empty streams, not of files) and folders of two and of four coders (one unpack size
// for each coder's output, not one per folder) on the way to what they must find.
TEST(SevenZipHeader, AgreesWithTheSdksOwnParse) {
  // Sixteen files, two of them without data, both empty files: the empty-file vector is one
  // byte, where one per eight files would be two.
  const Bytes empties = Cat({Prop(0x0E, {0x00, 0x03}), Prop(0x0F, {0xC0}), Names(16)});
  const Bytes copy14 = CoderStreams(Cat({Num(1), {0x00}}), 1, 1, 14);
  const struct {
    const char *what;
    Bytes header;
    std::size_t packed;
    std::uint64_t max_entries;
    ArchiveError expected;
  } cases[] = {
      {"an empty-file vector", Header({copy14, Files(16, empties)}), 10, 16, ArchiveError::None},
      {"an empty-file vector, then attributes twice",
       Header({copy14, Files(16, Cat({empties, Attributes(16), Attributes(16)}))}), 10, 16, ArchiveError::Damaged},
      {"an empty-file vector, files over the limit", Header({copy14, Files(16, empties)}), 10, 15,
       ArchiveError::TooLarge},
      // Streams that no files follow: the SDK lists nothing.
      {"streams over the limit, no files", Header({CoderStreams(kLzmaThenX86, 2, 1, 5)}), 10, 4, ArchiveError::None},
      {"two coders, streams at the limit", Header({CoderStreams(kLzmaThenX86, 2, 1, 4), Files(4, Names(4))}), 10, 4,
       ArchiveError::None},
      {"two coders, streams over the limit", Header({CoderStreams(kLzmaThenX86, 2, 1, 4), Files(4, Names(4))}),
       10, 3, ArchiveError::TooLarge},
      {"four coders, streams at the limit", Header({CoderStreams(kBcj2, 4, 4, 4), Files(4, Names(4))}), 40, 4,
       ArchiveError::None},
      {"four coders, streams over the limit", Header({CoderStreams(kBcj2, 4, 4, 4), Files(4, Names(4))}), 40, 3,
       ArchiveError::TooLarge},
      {"two coders, then attributes twice",
       Header({CoderStreams(kLzmaThenX86, 2, 1, 4), Files(4, Cat({Names(4), Attributes(4), Attributes(4)}))}), 10,
       4, ArchiveError::Damaged},
      {"four coders, then attributes twice",
       Header({CoderStreams(kBcj2, 4, 4, 1), Files(1, Cat({Names(1), Attributes(1), Attributes(1)}))}), 40,
       4, ArchiveError::Damaged},
  };
  for (const auto &c : cases) {
    const ArchiveError judged = dvh::JudgeSevenZipHeader(c.header, c.max_entries);
    EXPECT_EQ(judged, c.expected) << c.what << ": " << dvh::ArchiveErrorName(judged);
    const SdkRead sdk = ReadWithTheSdk(c.header, c.packed);
    ASSERT_TRUE(sdk.read) << c.what << ": the SDK must read every row";
    if (sdk.files > c.max_entries) {
      EXPECT_NE(judged, ArchiveError::None) << c.what << ": " << sdk.files << " files passed";
    } else if (judged != ArchiveError::Damaged) {
      EXPECT_EQ(judged, ArchiveError::None) << c.what;
    }
  }
}

TEST(SevenZipHeader, JudgesWhatAHeaderDeclaresAsTheSdkReadsIt) {
  const Bytes four = Cat({EmptyStreams(4), Names(4)});
  const struct {
    const char *what;
    Bytes header;
    std::uint64_t max_entries;
    ArchiveError expected;
  } cases[] = {
      {"files at the limit", Header({Files(4, four)}), 4, ArchiveError::None},
      {"one file over", Header({Files(5, Cat({EmptyStreams(5), Names(5)}))}), 4, ArchiveError::TooLarge},
      {"a count of 300 in two bytes", Header({Files(300, {}, Num(300, 1))}), 300, ArchiveError::None},
      {"in two bytes, over", Header({Files(300, {}, Num(300, 1))}), 299, ArchiveError::TooLarge},
      {"in three bytes, over", Header({Files(300, {}, Num(300, 2))}), 299, ArchiveError::TooLarge},
      {"in the widest form, over", Header({Files(300, {}, Num(300, 8))}), 299, ArchiveError::TooLarge},
      {"in the widest form", Header({Files(300, {}, Num(300, 8))}), 300, ArchiveError::None},
      {"a count the SDK does not take", Header({Files(0x7FFFFFFF, {})}), 4, ArchiveError::None},
      // A skipped property's bytes are passed whatever they hold (here what reads as two ends).
      {"after archive properties", Header({{0x02, 0x30}, Num(2), {0x00, 0x00, 0x00}, Files(5, {})}), 4,
       ArchiveError::TooLarge},
      // Each vector the SDK loops over once per file may stand once; padding may repeat.
      {"empty streams twice", Header({Files(4, Cat({four, EmptyStreams(4)}))}), 4, ArchiveError::Damaged},
      {"attributes", Header({Files(4, Cat({four, Attributes(4)}))}), 4, ArchiveError::None},
      {"attributes twice", Header({Files(4, Cat({four, Attributes(4), Attributes(4)}))}), 4,
       ArchiveError::Damaged},
      // Values stand only for the files the vector marks: one of four here.
      {"attributes of one file, twice",
       Header({Files(
           4, Cat({four, Prop(0x15, {0, 0x80, 0, 1, 2, 3, 4}), Prop(0x15, {0, 0x80, 0, 1, 2, 3, 4})}))}),
       4, ArchiveError::Damaged},
      {"modified times twice", Header({Files(4, Cat({four, Times(0x14, 4), Times(0x14, 4)}))}), 4,
       ArchiveError::Damaged},
      {"created times twice", Header({Files(4, Cat({four, Times(0x12, 4), Times(0x12, 4)}))}), 4,
       ArchiveError::Damaged},
      {"modified and created times", Header({Files(4, Cat({four, Times(0x14, 4), Times(0x12, 4)}))}), 4,
       ArchiveError::None},
      {"names twice", Header({Files(4, Cat({four, Names(4)}))}), 4, ArchiveError::Damaged},
      {"accessed times twice", Header({Files(4, Cat({four, Times(0x13, 4), Times(0x13, 4)}))}), 4,
       ArchiveError::None},
      {"padding twice", Header({Files(4, Cat({four, Prop(0x19, {0, 0}), Prop(0x19, {0, 0, 0})}))}), 4,
       ArchiveError::None},
      // The SDK takes the vector's bytes by the file count, whatever size the property claims: the
      // second copy here is seen only by a walk that reads as the SDK does.
      {"a vector claiming no bytes", Header({Files(8, Cat({{0x0E, 0x00, 0xFF}, EmptyStreams(8)}))}), 8,
       ArchiveError::Damaged},
      // Streams of files: as many as the limit, and one more; counted with or without the
      // sub-streams part.
      {"streams at the limit", Header({Streams(1, {}, {}, SubStreams({4})), Files(4, {})}), 4,
       ArchiveError::None},
      {"streams over the limit", Header({Streams(1, {}, {}, SubStreams({5})), Files(1, {})}), 4,
       ArchiveError::TooLarge},
      {"folders at the limit", Header({Streams(4, {}, {}, {}), Files(4, {})}), 4, ArchiveError::None},
      {"folders over the limit", Header({Streams(5, {}, {}, {}), Files(1, {})}), 4, ArchiveError::TooLarge},
      {"pack checksums twice", Header({Streams(2, Cat({Crcs(2), Crcs(2)}), {}, {}), Files(2, {})}), 4,
       ArchiveError::Damaged},
      {"folder checksums twice", Header({Streams(2, {}, Cat({Crcs(2), Crcs(2)}), {}), Files(2, {})}), 4,
       ArchiveError::Damaged},
      {"folder and stream checksums",
       Header({Streams(2, Crcs(2), Crcs(2), SubStreams({2, 2}, Crcs(4))), Files(4, {})}), 4,
       ArchiveError::None},
      {"stream checksums twice",
       Header({Streams(2, {}, {}, SubStreams({2, 2}, Cat({Crcs(4), Crcs(4)}))), Files(4, {})}), 4,
       ArchiveError::Damaged},
      // The first folder's one stream has its folder's checksum, so the list after holds three:
      // the second list is found only where the first, counted so, ends.
      {"stream checksums counted as the SDK counts them",
       Header({Streams(2, {}, Cat({{0x0A, 0x00, 0x80}, Fill(4, 0xC3)}),
                       SubStreams({1, 3}, Cat({Crcs(3), Crcs(3)}))),
               Files(4, {})}),
       4, ArchiveError::Damaged},
      // The same with every folder's checksum listed ("all defined"): the first folder's stream
      // again needs none.
      {"stream checksums after all folders' checksums",
       Header({Streams(2, {}, Crcs(2), SubStreams({1, 3}, Cat({Crcs(3), Crcs(3)}))), Files(4, {})}), 4,
       ArchiveError::Damaged},
      {"folders described in another stream", Header({{0x04, 0x07, 0x0B, 0x01, 0x01, 0x00}}), 4,
       ArchiveError::Unsupported},
      {"extra streams walked too", Header({Additional(Streams(1, {}, {}, SubStreams({5}))), Files(1, {})}), 4,
       ArchiveError::TooLarge},
      {"extra streams' checksums twice",
       Header({Additional(Streams(2, Cat({Crcs(2), Crcs(2)}), {}, {})), Files(4, four)}), 4, ArchiveError::Damaged},
      {"no header at all", Bytes{0x17, 0x06}, 4, ArchiveError::None},
      // The SDK lists streams that no files follow as no entries at all.
      {"streams over the limit and no files", Header({Streams(1, {}, {}, SubStreams({5}))}), 4, ArchiveError::None},
      {"streams over the limit and files after", Header({Streams(1, {}, {}, SubStreams({5})), Files(5, {})}), 4,
       ArchiveError::TooLarge},
  };
  for (const auto &c : cases)
    EXPECT_EQ(dvh::JudgeSevenZipHeader(c.header, c.max_entries), c.expected)
        << c.what << ": " << dvh::ArchiveErrorName(dvh::JudgeSevenZipHeader(c.header, c.max_entries));
}

// A header cut anywhere is left to the SDK, or refused for what its bytes so far declare, and
// once refused stays refused however much more is read.
TEST(SevenZipHeader, ACutHeaderIsReadNoFurtherThanItsEnd) {
  const Bytes whole = Header({Streams(2, Crcs(2), Crcs(2), SubStreams({2, 2}, Crcs(4))),
                              Files(4, Cat({EmptyStreams(4), Names(4), Attributes(4), Times(0x14, 4)}))});
  ASSERT_EQ(dvh::JudgeSevenZipHeader(whole, 4), ArchiveError::None);
  ASSERT_EQ(dvh::JudgeSevenZipHeader(whole, 3), ArchiveError::TooLarge);
  bool refused = false;
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(dvh::JudgeSevenZipHeader(cut, 4), ArchiveError::None) << n << " bytes";
    const ArchiveError under = dvh::JudgeSevenZipHeader(cut, 3);
    EXPECT_EQ(under, refused ? ArchiveError::TooLarge : under) << n << " bytes";
    EXPECT_TRUE(under == ArchiveError::None || under == ArchiveError::TooLarge) << n << " bytes";
    refused = refused || under == ArchiveError::TooLarge;
  }
  EXPECT_TRUE(refused);
}

// The header the 7z tool writes for three files in two blocks, with their checksums, times and
// attributes, read to its end: refused only under a limit below its three.
TEST(SevenZipHeader, AHeaderOfTheSevenZipToolReadsToItsEnd) {
  std::ifstream in(std::string(DVH_ARCHIVE_FIXTURES) + "/seed_header_streams.bin", std::ios::binary);
  Bytes header{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(header.size(), 1u);
  header.erase(header.begin());  // the fuzz target's entry limit
  EXPECT_EQ(dvh::JudgeSevenZipHeader(header, 3), ArchiveError::None);
  EXPECT_EQ(dvh::JudgeSevenZipHeader(header, 2), ArchiveError::TooLarge);
  // One more list of modified times at its files' end is refused: the walk came through the
  // streams and the tool's own properties to where its times stand.
  ASSERT_EQ(header.back(), 0x00);
  const Bytes more = Cat({Bytes(header.begin(), header.end() - 2), Times(0x14, 3), {0x00, 0x00}});
  EXPECT_EQ(dvh::JudgeSevenZipHeader(more, 3), ArchiveError::Damaged);
}

}  // namespace
