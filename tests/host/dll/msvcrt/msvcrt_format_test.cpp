// The printf family: the formatter's conversions from guest argument words, the totals, and the
// three exports through their thunks.
#include <fcntl.h>

#include "msvcrt_fixture.h"

namespace msvcrt_test {
namespace {

// Feeds the formatter plain argument words, first directly and then through sprintf, printf and
// fprintf. Arguments are 32-bit words as they lie on the guest stack, so a double or a 64-bit
// integer takes two, low word first, and a string is a guest address. This helper also checks that
// the returned count matches the terminated text, which covers the terminator in the tests that
// use it. Output to the host streams is caught by pointing the descriptor at a file while the
// export runs.
std::string format(const char *spec, std::vector<uint32_t> words) {
  char out[MSVCRT_FORMAT_OUTPUT];
  const uint32_t n = msvcrt_format(spec, words.data(), static_cast<uint32_t>(words.size()), out, sizeof out);
  EXPECT_EQ(n, std::strlen(out)) << spec;
  return std::string(out, n);
}

TEST_F(Msvcrt, FormatConversionsFromArgumentWords) {
  const uint32_t level = str("level1"), letters = str("abcdef");
  const uint64_t big = 0x123456789ABCDEF0ull;
  const int64_t minus5 = -5;
  // A conversion that takes the wrong number of words shifts the ones after it, which is why
  // several rows end with a further conversion. In "%I64d %d" the first two words make -5 and only
  // then is 9 read.
  struct Case {
    const char *spec;
    std::vector<uint32_t> words;
    const char *expected;
  } cases[] = {
      {"%5.2f|%-4d|%s", {lo(3.14159), hi(3.14159), 7, 0}, " 3.14|7   |(null)"},
      {"%*d", {6, 42}, "    42"},
      {"%*d|", {0xFFFFFFFA, 42}, "42    |"},  // a negative width left-aligns
      {"%I64d %d", {static_cast<uint32_t>(minus5), static_cast<uint32_t>(minus5 >> 32), 9}, "-5 9"},
      {"%I64u", {1, 1}, "4294967297"},
      {"%I64x|%I64X",
       {static_cast<uint32_t>(big), static_cast<uint32_t>(big >> 32), 0xFF, 0},
       "123456789abcdef0|FF"},
      {"%I32d %Id", {0xFFFFFFFF, 3}, "-1 3"},
      {"%p|%-20p|%#40p", {0x1234, 0xBEEF, 0x1}, "00001234|0000BEEF|00000001"},
      {"abc%", {}, "abc"},
      {"%q%d", {5}, "5"},  // an unknown conversion prints nothing and takes no word
      {"a%nb%d", {8}, "ab8"},
      {"%c%c", {0x100 + 'h', 'i'}, "hi"},
      {"%-8s|%.3s|%8.2s", {level, letters, letters}, "level1  |abc|      ab"},
      {"%x %X %o %u", {255, 255, 8, 0xFFFFFFFF}, "ff FF 10 4294967295"},
      {"%hd %ld %lld", {3, 4, 5}, "3 4 5"},
      {"%+05d|% d|%#x", {42, 7, 255}, "+0042| 7|0xff"},
      {"%.*f|%.*d", {1, lo(2.75), hi(2.75), 0xFFFFFFFF, 12}, "2.8|12"},
      {"%d %s", {}, "0 (null)"},  // missing words read 0
      {"%e", {}, "0.000000e+00"},
      {"100%%", {}, "100%"},
      {"%s", {unreadable()}, "(null)"},
  };
  for (const Case &c : cases) EXPECT_EQ(format(c.spec, c.words), c.expected) << c.spec;
}

TEST_F(Msvcrt, FormatTotalsAreTheOnlyCap) {
  const std::string half(2500, 'h'), third(3000, 't');
  const uint32_t a = str(half), b = str(third);
  EXPECT_EQ(format("%s", {b}), third) << "a piece is not cut at 511";
  // 2500 + 3000 characters are cut to 4095: the whole first string and 1595 characters of the
  // second.
  const std::string both = format("%s%s", {a, b});
  EXPECT_EQ(both.size(), 4095u);
  EXPECT_EQ(both, (half + third).substr(0, 4095));
  // The padding alone fills the output after the x, so the digit 7 falls off the end.
  const std::string padded = format("x%5000d", {7});
  EXPECT_EQ(padded.size(), 4095u);
  EXPECT_EQ(padded, "x" + std::string(4094, ' '));
  EXPECT_EQ(format("%999999999d|", {7}).size(), 4095u) << "huge widths are cut, not padded for ever";
  EXPECT_EQ(format("%.3000d", {7}), std::string(2999, '0') + "7");

  char small[8];
  // The answer is the number of characters stored, not the length the full text would have had: 7
  // fit before the terminator, although the text has 2501.
  EXPECT_EQ(msvcrt_format("%s!", std::vector<uint32_t>{a}.data(), 1, small, sizeof small), 7u);
  EXPECT_STREQ(small, "hhhhhhh") << "a smaller buffer cuts the same way";
}

TEST_F(Msvcrt, SprintfAnswersTheLengthWithoutTheTerminator) {
  const uint32_t buffer = zeros(4200);
  EXPECT_EQ(call32("sprintf", {buffer, str("%s=%d"), str("lives"), 3}), 7u);
  EXPECT_EQ(text(buffer), "lives=3");
  const uint32_t long_text = str(std::string(3000, 'z'));
  EXPECT_EQ(call32("sprintf", {buffer, str("%s%s"), long_text, long_text}), 4095u);
  EXPECT_EQ(text(buffer).size(), 4095u);
  EXPECT_EQ(call32("sprintf", {buffer, 0, 1}), 0u);
  EXPECT_EQ(call32("sprintf", {unreadable(), str("x")}), 0u);
  // Only 4 bytes remain before the end of the fixture's 0x40000-byte area, while "123456" needs 7
  // with its terminator.
  EXPECT_EQ(call32("sprintf", {area_ + 0x40000 - 4, str("%d"), 123456}), 0u) << "no room for the text";
  // The variadic row passes 14 words after the format.
  std::string spec;
  // Fifteen conversions meet fourteen words, so the last prints 0. The length is 9 * 2 + 5 * 3 + 2
  // = 35.
  for (int i = 0; i < 15; ++i) spec += "%d.";
  EXPECT_EQ(call32("sprintf", {buffer, str(spec), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), 35u);
  EXPECT_EQ(text(buffer), "1.2.3.4.5.6.7.8.9.10.11.12.13.14.0.");
}

TEST_F(Msvcrt, UnknownConversionsWarnOnceAndAreCounted) {
  // The count is compared with its starting value, so conversions counted earlier do not matter.
  // It rises for each of the four, while the log line for %k appears once.
  const uint32_t before = hle_msvcrt_unhandled_count();
  EXPECT_EQ(format("%k|%k|%S|%k", {}), "|||");
  EXPECT_EQ(hle_msvcrt_unhandled_count(), before + 4);
  const std::string log = log_text();
  const std::string n_line = "printf: the conversion %k is not handled, it prints nothing (warned once)";
  const size_t first = log.find(n_line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(n_line, first + 1), std::string::npos) << "warned once: " << log;
}

// Runs fn with the host descriptor fd sent to a file; what was written there.
template <typename Fn>
std::string capture(int fd, const std::filesystem::path &file, Fn fn) {
  // Text still buffered for the old target has to leave before the descriptor is switched, or it
  // would end up in the file.
  std::fflush(nullptr);
  const int saved = ::dup(fd);
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, fd);
  ::close(out);
  fn();
  // Without this flush, output of fn still in the host's buffer would go to the restored
  // descriptor and be missing from the file.
  std::fflush(nullptr);
  ::dup2(saved, fd);
  ::close(saved);
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Msvcrt, PrintfAndFprintfWriteToTheHostStreams) {
  uint32_t n = 0;
  const std::string printed = capture(1, root_ / "out.txt", [&] {
    n = call32("printf", {str("[%s %u]\n"), str("ok"), 5});
  });
  EXPECT_EQ(printed, "[ok 5]\n");
  EXPECT_EQ(n, 7u);
  const uint32_t iob = hle_msvcrt_data("_iob");
  const std::string errors = capture(2, root_ / "err.txt", [&] {
    // Stream records are 32 bytes apart, so iob + 64 is the third one, standard error. The iob +
    // 16 used below points into the middle of the first record and matches no stream.
    n = call32("fprintf", {iob + 64, str("e%d"), 42});
  });
  EXPECT_EQ(errors, "e42");
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(call32("fprintf", {iob + 16, str("x")}), 0xFFFFFFFFu) << "not a bound stream";
  EXPECT_EQ(call32("printf", {0}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("fprintf", {iob + 32, unreadable()}), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace msvcrt_test
