// PPMd blocks of the RAR 2.9 coder, written by a test encoder that drives the
// same PPMd H model with the mirror image of the RAR 3 range coder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include "7zCrc.h"
#include "Ppmd7.h"
// Declared here because Symbol calls it directly: the one-symbol case below does its own update
// and needs only this last step of it.
void Ppmd7_UpdateModel(CPpmd7 *p);
}

#include "archive_internal.h"
#include "rar_bits.h"
#include "rar_reader.h"
#include "rar_unpack.h"
#include "temp_files.h"

namespace {

void *TestAlloc(ISzAllocPtr, size_t size) {
  return std::malloc(size);
}
void TestFree(ISzAllocPtr, void *address) {
  std::free(address);
}
const ISzAlloc kAlloc = {TestAlloc, TestFree};

// The carry-less range encoder of RAR 3 PPMd blocks.
class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<std::uint8_t> &sink) : out(sink) {}
  // Narrows the interval to the share from start to start + size out of total. With range
  // 0xFFFFFFFF, start 1, size 2 and total 4, the step is 0x3FFFFFFF, so low grows by 0x3FFFFFFF
  // and range becomes 0x7FFFFFFE. Normalize leaves range at 0x8000 or more, so the step stays
  // above zero for totals up to 0x8000.
  void Encode(std::uint32_t start, std::uint32_t size, std::uint32_t total) {
    range /= total;
    low += start * range;
    range *= size;
    Normalize();
  }
  // The same narrowing for a fixed total of 1 << 14, the scale of the one-symbol contexts'
  // probabilities, so a shift replaces the division.
  void EncodeShift(std::uint32_t start, std::uint32_t size) {
    range >>= 14;
    low += start * range;
    range *= size;
    Normalize();
  }
  // Writes out all four bytes of low, which settles the last interval. It leaves low at zero, so
  // nothing may be encoded afterwards.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      out.push_back(std::uint8_t(low >> 24));
      low <<= 8;
    }
  }

 private:
  void Normalize() {
    for (;;) {
      // Equal top bytes in low and low + range mean that later symbols can't change that byte, so
      // it is written. If they differ while range is still wide enough, coding goes on without
      // output.
      if ((low ^ (low + range)) >= (1u << 24)) {
        if (range >= (1u << 15)) break;
        // The range is too small but straddles a top-byte boundary, so it is cut to end at that
        // boundary and no carry is ever needed. With low 0x12FFFFF0 and range 0x100, range becomes
        // 0x10, 0x12 is written, and low and range shift to 0xFFFFF000 and 0x1000.
        range = (0u - low) & ((1u << 15) - 1);
      }
      out.push_back(std::uint8_t(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // A reference to the caller's vector, which must outlive the encoder; bytes are appended after
  // whatever it already holds.
  std::vector<std::uint8_t> &out;
  std::uint32_t low = 0, range = 0xFFFFFFFFu;
};

class PpmEncoder {
 public:
  PpmEncoder() { Ppmd7_Construct(p); }
  ~PpmEncoder() { Ppmd7_Free(p, &kAlloc); }
  // Ppmd7_Init resets the model, so a second Start on the same encoder drops everything learnt
  // from earlier entries.
  void Start(unsigned order, std::uint32_t size) {
    ASSERT_TRUE(Ppmd7_Alloc(p, size, &kAlloc));
    Ppmd7_Init(p, order);
  }
  // Codes one symbol in the current context, escaping to shorter contexts until one holds it. Each
  // path must update the model exactly as a decoder would after reading the same symbol, or the
  // two models drift apart and all later symbols decode wrongly.
  void Symbol(RangeEncoder &rc, int symbol) {
    unsigned char mask[256];
    if (p->MinContext->NumStats != 1) {
      CPpmd_State *s = Ppmd7_GetStats(p, p->MinContext);
      std::uint32_t summ = p->MinContext->Union2.SummFreq;
      // The first state is tried apart from the rest because it has its own update,
      // Ppmd7_Update1_0; the others use Ppmd7_Update1.
      if (s->Symbol == symbol) {
        rc.Encode(0, s->Freq, summ);
        p->FoundState = s;
        Ppmd7_Update1_0(p);
        return;
      }
      p->PrevSuccess = 0;
      // sum is where the next state's interval starts. With frequencies 5, 3, 2 and a SummFreq of
      // 12, the third symbol gets start 8 and size 2, and the escape gets the remaining 2 from 10
      // on.
      std::uint32_t sum = s->Freq;
      unsigned i = unsigned(p->MinContext->NumStats) - 1;
      do {
        ++s;
        if (s->Symbol == symbol) {
          rc.Encode(sum, s->Freq, summ);
          p->FoundState = s;
          Ppmd7_Update1(p);
          return;
        }
        sum += s->Freq;
      } while (--i);
      rc.Encode(sum, summ - sum, summ);
      // FoundState is still the state of the previously coded symbol here; the flag feeds the
      // escape estimate of Ppmd7_MakeEscFreq below.
      p->HiBitsFlag = PPMD7_HiBitsFlag_3(p->FoundState->Symbol);
      // In the mask 0xFF means a symbol is still possible and 0 that a longer context has already
      // ruled it out.
      std::memset(mask, 0xFF, sizeof(mask));
      CPpmd_State *s2 = Ppmd7_GetStats(p, p->MinContext);
      for (unsigned k = 0; k < p->MinContext->NumStats; ++k) mask[s2[k].Symbol] = 0;
    } else {
      // A context with one symbol has no frequency sum: a hit takes the first pr parts of
      // PPMD_BIN_SCALE and the escape takes the rest.
      CPpmd_State *s = Ppmd7Context_OneState(p->MinContext);
      UInt16 *prob = Ppmd7_GetBinSumm(p);
      std::uint32_t pr = *prob;
      if (s->Symbol == symbol) {
        rc.EncodeShift(0, pr);
        *prob = UInt16(PPMD_UPDATE_PROB_0(pr));
        unsigned freq = s->Freq;
        CPpmd7_Context *c = Ppmd7_GetContext(p, Ppmd_GET_SUCCESSOR(s));
        p->FoundState = s;
        p->PrevSuccess = 1;
        p->RunLength++;
        // The frequency stops growing at 128, so it can't overflow its byte.
        s->Freq = Byte(freq + (freq < 128));
        // A successor above Text is a real context and not a position in the raw text. If no order
        // was lost either, the model can simply move there; otherwise Ppmd7_UpdateModel has to
        // build the missing contexts.
        if (p->OrderFall == 0 && reinterpret_cast<const Byte *>(c) > p->Text)
          p->MaxContext = p->MinContext = c;
        else
          Ppmd7_UpdateModel(p);
        return;
      }
      rc.EncodeShift(pr, PPMD_BIN_SCALE - pr);
      pr = PPMD_UPDATE_PROB_1(pr);
      *prob = UInt16(pr);
      p->InitEsc = p->ExpEscape[pr >> 10];
      std::memset(mask, 0xFF, sizeof(mask));
      mask[s->Symbol] = 0;
      p->PrevSuccess = 0;
    }
    for (;;) {
      CPpmd7_Context *mc = p->MinContext;
      unsigned masked = mc->NumStats;
      // A shorter context holds at least the symbols of the longer one, so an equal count means it
      // offers nothing new and is passed over without coding an escape. OrderFall still counts
      // each step down.
      do {
        p->OrderFall++;
        ASSERT_NE(mc->Suffix, 0u) << "symbol not encodable";
        mc = Ppmd7_GetContext(p, mc->Suffix);
      } while (mc->NumStats == masked);
      p->MinContext = mc;
      std::uint32_t esc;
      CPpmd_See *see = Ppmd7_MakeEscFreq(p, masked, &esc);
      CPpmd_State *s = Ppmd7_GetStats(p, mc);
      std::uint32_t sum = 0, low = 0;
      CPpmd_State *found = nullptr;
      // The loop goes on after the symbol is found, because the total needs all the unmasked
      // frequencies. For unmasked 4, 1, 3 and an escape of 2, the third symbol is coded with start
      // 5, size 3 and total 10.
      for (unsigned k = 0; k < mc->NumStats; ++k) {
        if (!mask[s[k].Symbol]) continue;
        if (s[k].Symbol == symbol) {
          low = sum;
          found = &s[k];
        }
        sum += s[k].Freq;
      }
      if (found) {
        rc.Encode(low, found->Freq, sum + esc);
        // The macro brings its own complete statement, hence no semicolon; the assignment after it
        // runs in every case.
        Ppmd_See_UPDATE(see) p->FoundState = found;
        Ppmd7_Update2(p);
        return;
      }
      rc.Encode(sum, esc, sum + esc);
      // An escape raises the estimate by the whole total, so that the next escape in a similar
      // context is taken as more likely.
      see->Summ = UInt16(see->Summ + sum + esc);
      for (unsigned k = 0; k < mc->NumStats; ++k) mask[s[k].Symbol] = 0;
    }
  }
  CPpmd7 model;
  // Points at this object's own model, so an encoder must not be copied: the copy's pointer would
  // still lead to the first one.
  CPpmd7 *const p = &model;
};

// One PPMd entry: header bytes, then the symbols through the model.
std::vector<std::uint8_t> EncodeEntry(PpmEncoder &model, const std::vector<int> &symbols, int flags,
                                      int megabytes, int escape_byte) {
  std::vector<std::uint8_t> out;
  out.push_back(std::uint8_t(flags));
  // The size is stored as MiB less one, so 1 MiB is written as 0.
  if (flags & 0x20) out.push_back(std::uint8_t(megabytes - 1));
  if (flags & 0x40) out.push_back(std::uint8_t(escape_byte));
  // Without 0x20 the model goes on from the previous entry and megabytes is ignored, so the same
  // encoder must have been started before.
  if (flags & 0x20) {
    unsigned bits = flags & 0x1F;
    // Orders up to 16 are stored as order - 1, and higher ones go in steps of three: 0x05 gives 6,
    // 0x13 gives 19 * 3 - 29 = 28 and 0x1F gives 64.
    unsigned order = (flags & 0x10) ? bits * 3 - 29 : bits + 1;
    model.Start(order, std::uint32_t(megabytes) << 20);
  }
  // The range coder starts afresh for each entry even when the model carries on, and writes
  // straight after the header bytes.
  RangeEncoder rc(out);
  for (int s : symbols) model.Symbol(rc, s);
  rc.Flush();
  return out;
}

// Data bytes as model symbols: escape bytes doubled as escape + 1, then the end marker.
std::vector<int> Symbols(const std::string &data, int escape, bool end = true) {
  // With escape 2, the data "a\x02" becomes 97, 2, 1, 2, 2.
  std::vector<int> out;
  for (unsigned char c : data) {
    out.push_back(c);
    if (c == escape) out.push_back(1);
  }
  if (end) {
    out.push_back(escape);
    out.push_back(2);
  }
  return out;
}

// The same n and seed give the same text on every run. The word "\x02" is in the list so that the
// data contains the default escape byte.
std::string Text(std::size_t n, unsigned seed) {
  static const char *const words[] = {"keep",  "tower", "gate", "raven", "holt",
                                      "stone", "\x02",  "door", "of",    "the"};
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < n) {
    out += words[random() % 10];
    out += (random() % 5 == 0) ? '\n' : ' ';
  }
  out.resize(n);
  return out;
}

struct Decoded {
  dvh::ArchiveError result;
  std::string bytes;
};

// The caller owns the unpacker, so its model and escape byte can carry over to a solid entry. The
// bytes delivered before a failure are returned too.
Decoded Decode(dvh::rar::Unpacker &unpacker, const std::vector<std::uint8_t> &packed, std::uint64_t size,
               bool solid) {
  dvh::rar::MemoryInput input(packed);
  dvh::rar::BitSource source(input, 0, packed.size());
  Decoded d;
  std::function<bool(const std::uint8_t *, std::size_t)> sink = [&](const std::uint8_t *p, std::size_t n) {
    d.bytes.append(reinterpret_cast<const char *>(p), n);
    return true;
  };
  dvh::rar::Output output(size, &sink);
  if (unpacker.window_size == 0) unpacker.window_size = 4 << 20;
  d.result = unpacker.Unpack(dvh::rar::Method::Rar29, solid, source, output);
  return d;
}

TEST(RarPpmd, RoundTripsAtSeveralOrders) {
  struct Case {
    int flags;
    int megabytes;
    std::size_t size;
  };
  const Case cases[] = {
      {0x80 | 0x20 | 0x05, 1, 30000},   // order 6
      {0x80 | 0x20 | 0x01, 2, 20000},   // order 2
      {0x80 | 0x20 | 0x1F, 4, 20000},   // order 64
      {0x80 | 0x20 | 0x13, 1, 400000},  // order 28 in 1 MiB: the model restarts on the way
  };
  for (const auto &c : cases) {
    // Encoder and unpacker are new for each case, so no model state leaks from one order into the
    // next.
    PpmEncoder encoder;
    std::string data = Text(c.size, unsigned(c.flags));
    auto packed = EncodeEntry(encoder, Symbols(data, 2), c.flags, c.megabytes, 2);
    dvh::rar::Unpacker unpacker;
    Decoded d = Decode(unpacker, packed, data.size(), false);
    EXPECT_EQ(d.result, dvh::ArchiveError::None)
        << "flags " << c.flags << ": " << dvh::ArchiveErrorName(d.result);
    EXPECT_TRUE(d.bytes == data) << "flags " << c.flags << ": " << d.bytes.size() << " bytes";
  }
}

TEST(RarPpmd, MatchesEscapesAndSolidContinuation) {
  PpmEncoder encoder;
  // Escape 7 set by 0x40; escape + 4 is a match, escape + 5 a run, escape + 9 the escape byte.
  std::vector<int> symbols = {'a', 'b', 'c', 'd', 7, 4, 0, 0, 2, 10, 7, 5, 6, 7, 9, 'z', 7, 2};
  // Distance 4 (2 + 2) and length 42 (10 + 32) repeat "abcd" cyclically.
  std::string want = "abcd";
  // Each step reads four bytes back from the growing string, so bytes just added are copied again.
  // The 46 bytes end in 'b', which the run below then repeats.
  for (int i = 0; i < 42; ++i) want += want[want.size() - 4];
  want += std::string(10, want.back());  // run: distance 1, length 6 + 4
  want += '\x07';
  want += 'z';
  auto first = EncodeEntry(encoder, symbols, 0x80 | 0x40 | 0x20 | 0x03, 1, 7);
  dvh::rar::Unpacker unpacker;
  Decoded d = Decode(unpacker, first, want.size(), false);
  EXPECT_EQ(d.result, dvh::ArchiveError::None) << dvh::ArchiveErrorName(d.result);
  EXPECT_TRUE(d.bytes == want) << d.bytes.size();

  // A solid follower continues the model (no 0x20) and keeps escape 7.
  std::string more = Text(5000, 3);
  // The "\x02" words of this text are plain data under escape 7; a decoder that fell back to
  // escape 2 would misread them.
  auto second = EncodeEntry(encoder, Symbols(more, 7), 0x80, 0, 0);
  Decoded d2 = Decode(unpacker, second, more.size(), true);
  EXPECT_EQ(d2.result, dvh::ArchiveError::None) << dvh::ArchiveErrorName(d2.result);
  EXPECT_TRUE(d2.bytes == more);

  // A non-solid entry goes back to escape 2 but keeps the model memory; a
  // block that continues the model without ever having started one fails.
  dvh::rar::Unpacker fresh;
  Decoded d3 = Decode(fresh, second, more.size(), false);
  EXPECT_EQ(d3.result, dvh::ArchiveError::Damaged) << dvh::ArchiveErrorName(d3.result);
}

TEST(RarPpmd, RefusesBadHeadersAndTruncation) {
  dvh::rar::Unpacker unpacker;
  // Order bits 0 (order 1).
  std::vector<std::uint8_t> order1 = {0x80 | 0x20, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Decode(unpacker, order1, 10, false).result, dvh::ArchiveError::Damaged);
  // Truncated inside the block.
  PpmEncoder encoder;
  std::string data = Text(20000, 5);
  auto packed = EncodeEntry(encoder, Symbols(data, 2), 0x80 | 0x20 | 0x05, 1, 2);
  // The header and the start of the data stay intact, so decoding begins normally and runs out of
  // input midway.
  packed.resize(packed.size() / 2);
  Decoded d = Decode(unpacker, packed, data.size(), false);
  EXPECT_EQ(d.result, dvh::ArchiveError::Damaged) << dvh::ArchiveErrorName(d.result);
  EXPECT_LT(d.bytes.size(), data.size());
}

// RAR 4 archives of PPMd entries, checked with our reader and with unar.
void Put16(std::string &out, unsigned v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

void Put32(std::string &out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One RAR 4 block: the header CRC (low half of the CRC-32 of the rest), then the rest.
std::string Block(unsigned type, unsigned flags, const std::string &fields) {
  std::string body;
  body += char(type);
  Put16(body, flags);
  // The stored size counts the whole block header: 2 bytes of CRC, 1 of type, 2 of flags and these
  // 2 of size, then the fields. An end block without fields has size 7.
  Put16(body, unsigned(7 + fields.size()));
  body += fields;
  std::string out;
  Put16(out, CrcCalc(body.data(), body.size()) & 0xFFFF);
  return out + body;
}

struct PpmdFile {
  std::string name;
  std::string data;
  std::vector<std::uint8_t> packed;
  bool solid;
};

std::string Rar4Archive(const std::vector<PpmdFile> &files) {
  // The CRC table must be filled before the first CrcCalc, here or in Block.
  dvh::EnsureLzmaCrcTable();
  // The length is given because the signature ends in a zero byte, which a plain C string would
  // lose.
  std::string out("Rar!\x1a\x07\x00", 7);
  bool solid = false;
  for (const auto &f : files) solid = solid || f.solid;
  out += Block(0x73, solid ? 0x08 : 0, std::string(6, '\0'));  // 0x08: a solid archive
  for (const auto &f : files) {
    std::string fields;
    Put32(fields, std::uint32_t(f.packed.size()));
    Put32(fields, std::uint32_t(f.data.size()));
    fields += char(2);  // Windows
    Put32(fields, CrcCalc(f.data.data(), f.data.size()));
    Put32(fields, 0x5A210000);  // 2025-01-01 00:00
    fields += char(29);
    fields += char(0x33);
    Put16(fields, unsigned(f.name.size()));
    Put32(fields, 0x20);
    fields += f.name;
    // The block's size covers only its fields; the packed bytes follow it, and their length is the
    // first field.
    out += Block(0x74, 0x8000 | (f.solid ? 0x10 : 0), fields);
    out.append(reinterpret_cast<const char *>(f.packed.data()), f.packed.size());
  }
  return out + Block(0x7B, 0, "");
}

std::string Slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RarPpmd, ArchivesAgreeWithAnIndependentDecoder) {
  // One encoder serves all the entries, since the follower goes on with the model that restart.txt
  // leaves. Reordering the cases would change what the follower continues.
  PpmEncoder encoder;
  std::vector<PpmdFile> files;
  struct Case {
    const char *name;
    int flags;
    int megabytes;
    std::size_t size;
    bool solid;
  };
  // Order 6; order 64; order 28 in 1 MiB, where the model restarts on the
  // way; a solid follower continuing the last model.
  const Case cases[] = {
      {"order6.txt", 0x80 | 0x20 | 0x05, 1, 30000, false},
      {"order64.txt", 0x80 | 0x20 | 0x1F, 4, 20000, false},
      {"restart.txt", 0x80 | 0x20 | 0x13, 1, 400000, false},
      {"follower.txt", 0x80, 0, 8000, true},
  };
  std::vector<std::string> names;
  for (const auto &c : cases) {
    std::string data = Text(c.size, unsigned(c.flags) + unsigned(c.size));
    files.push_back({c.name, data, EncodeEntry(encoder, Symbols(data, 2), c.flags, c.megabytes, 2), c.solid});
  }
  zel_test::TempDir temp("rar_ppmd");
  const std::filesystem::path archive = temp.path() / "ppmd.rar";
  {
    // The inner scope closes the stream, so the archive is fully on disk before it is opened for
    // reading.
    std::ofstream out(archive, std::ios::binary);
    out << Rar4Archive(files);
  }

  dvh::ArchiveError error = dvh::ArchiveError::Unreadable;
  auto reader = dvh::OpenRar(archive, dvh::ArchiveLimits{}, error);
  ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
  ASSERT_EQ(reader->entries.size(), files.size());
  // Entries are extracted in archive order, so the solid follower comes right after the entry
  // whose model it needs.
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes;
    dvh::ArchiveError result = reader->Extract(i, [&](const unsigned char *p, std::size_t n) {
      bytes.append(reinterpret_cast<const char *>(p), n);
      return true;
    });
    EXPECT_EQ(result, dvh::ArchiveError::None) << files[i].name << ": " << dvh::ArchiveErrorName(result);
    EXPECT_TRUE(bytes == files[i].data) << files[i].name << ": " << bytes.size() << " bytes";
  }

  // The skip comes after our own reader has been checked, so those checks count even where unar is
  // missing.
  if (std::system("command -v unar >/dev/null 2>&1") != 0) GTEST_SKIP() << "unar is not installed";
  const std::filesystem::path out = temp.path() / "out";
  // With -D unar makes no enclosing directory, so each file lies directly under out, where the
  // loop below looks for it.
  const std::string command =
      "unar -q -D -o '" + out.string() + "' '" + archive.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  for (const auto &f : files) {
    std::string got = Slurp(out / f.name);
    // A file that unar did not write reads as an empty string and so fails this comparison.
    EXPECT_TRUE(got == f.data) << "unar, " << f.name << ": " << got.size() << " bytes of " << f.data.size();
  }
}

}  // namespace
