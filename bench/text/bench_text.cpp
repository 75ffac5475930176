// 1251 and 1252 text to UTF-8 and back over 4 MiB of mixed words (Cyrillic or accented Latin
// with ASCII), beside glibc's iconv on the same text.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>

#include "dvh_l10n.h"

namespace {

constexpr size_t kTextBytes = 4u << 20;

// Words of the page's own letters and plain ASCII, spaces and punctuation between them.
std::string page_text(uint32_t codepage) {
  // The seed is the code page and mt19937's sequence is fixed by the standard, so each run
  // converts the same text.
  std::mt19937 rng(codepage);
  const std::string ascii = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string own;
  if (codepage == 1251)
    for (int b = 0xC0; b <= 0xFF; ++b) own.push_back(char(b));
  else
    for (int b = 0xC0; b <= 0xFF; ++b)
      if (b != 0xD7 && b != 0xF7) own.push_back(char(b));
  const std::string punctuation = codepage == 1251 ? "\x85\x96\xAB\xBB" : "\x85\x96\x93\x94\x80";
  std::string text;
  // The loop can overshoot by at most 11 bytes (a ten-letter word and its separator, less the byte
  // still lacking), so 64 spare bytes avoid a reallocation.
  text.reserve(kTextBytes + 64);
  while (text.size() < kTextBytes) {
    // About two words in three use the page's own letters.
    const bool native = rng() % 3 != 0;
    const std::string &letters = native ? own : ascii;
    // Word lengths run from 2 to 10.
    const size_t length = 2 + rng() % 9;
    for (size_t i = 0; i < length; ++i) {
      // Native words still hold ASCII letters now and then, as accented Latin words do.
      const bool plain = native && codepage == 1252 && rng() % 3 != 0;
      // The first 26 characters of `ascii` are the lower-case letters, so the plain letters inside
      // a 1252 word are never capitals or digits.
      text.push_back(plain ? ascii[rng() % 26] : letters[rng() % letters.size()]);
    }
    text.push_back(rng() % 10 == 0 ? punctuation[rng() % punctuation.size()] : ' ');
  }
  // Cuts the last word so that the size is exactly kTextBytes, whichever page it is.
  text.resize(kTextBytes);
  return text;
}

const std::string &text_of(uint32_t codepage) {
  static const std::string t1251 = page_text(1251), t1252 = page_text(1252);
  return codepage == 1251 ? t1251 : t1252;
}

const std::string &utf8_of(uint32_t codepage) {
  static std::string u[2];
  // Slot 1 holds the text for 1251 and slot 0 the other; an empty string means that it has not
  // been converted yet.
  std::string &u8 = u[codepage == 1251];
  if (u8.empty()) {
    const std::string &t = text_of(codepage);
    // No character of either page needs more than three bytes in UTF-8 (the euro sign, 0x80 in
    // 1252, becomes E2 82 AC). The buffer is sized for that worst case and then cut to the length
    // returned.
    u8.resize(t.size() * 3 + 1);
    u8.resize(size_t(dvh_cp_to_utf8(codepage, t.data(), t.size(), u8.data(), u8.size())));
  }
  return u8;
}

const char *iconv_name(uint32_t codepage) {
  return codepage == 1251 ? "CP1251" : "CP1252";
}

void to_utf8_dvh(benchmark::State &state) {
  const uint32_t cp = uint32_t(state.range(0));
  const std::string &in = text_of(cp);
  std::string out(in.size() * 3 + 1, '\0');
  for (auto _ : state) {
    const int64_t n = dvh_cp_to_utf8(cp, in.data(), in.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    if (n < 0) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void from_utf8_dvh(benchmark::State &state) {
  const uint32_t cp = uint32_t(state.range(0));
  const std::string &in = utf8_of(cp);
  std::string out(in.size() + 1, '\0');
  for (auto _ : state) {
    // The input goes in without a length, so its end is the zero that c_str() guarantees;
    // page_text never produces a zero byte inside the text.
    const int64_t n = dvh_utf8_to_cp(cp, in.c_str(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    // Both pages use one byte per character, so the round trip has to return exactly the size of
    // the original text.
    if (n != int64_t(text_of(cp).size())) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text_of(cp).size()));
}

// iconv over the same input into a buffer that holds all of it.
void run_iconv(benchmark::State &state, const char *to, const char *from, const std::string &in, size_t room,
               size_t counted) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) {
    state.SkipWithError("iconv cannot convert these");
    return;
  }
  std::string out(room, '\0');
  for (auto _ : state) {
    // iconv takes a non-const input pointer but does not write through it. It advances both
    // pointers and lowers both counts, so all four are set afresh for each pass.
    char *src = const_cast<char *>(in.data()), *dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    // A call without input puts the descriptor back in its initial state, so no pass depends on
    // the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    benchmark::DoNotOptimize(dst);
    // Input left over counts as a failure too, or a partial conversion would be credited with the
    // full byte count.
    if (r == size_t(-1) || src_left) state.SkipWithError("iconv failed");
  }
  iconv_close(cd);
  // `counted` is separate from in.size() because UTF-8 input is longer than the code-page text
  // that both directions are measured by.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(counted));
}

void to_utf8_iconv(benchmark::State &state) {
  const uint32_t cp = uint32_t(state.range(0));
  run_iconv(state, "UTF-8", iconv_name(cp), text_of(cp), text_of(cp).size() * 3 + 1, text_of(cp).size());
}

void from_utf8_iconv(benchmark::State &state) {
  const uint32_t cp = uint32_t(state.range(0));
  run_iconv(state, iconv_name(cp), "UTF-8", utf8_of(cp), text_of(cp).size() + 1, text_of(cp).size());
}

}  // namespace

// Bytes per second count the code-page side in both directions.
BENCHMARK(to_utf8_dvh)->Arg(1251)->Arg(1252)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(to_utf8_iconv)->Arg(1251)->Arg(1252)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(from_utf8_dvh)->Arg(1251)->Arg(1252)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(from_utf8_iconv)->Arg(1251)->Arg(1252)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
