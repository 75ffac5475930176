// The judge of 7z headers: what it refuses before the SDK parses a header, and that it reads a
// header as the SDK consumes it (not by the sizes a header claims).
#include "seven_zip_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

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
      {"no header at all", Bytes{0x17, 0x06}, 4, ArchiveError::None},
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
