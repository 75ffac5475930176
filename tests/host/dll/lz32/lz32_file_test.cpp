// lz32 through its import thunks: slots, reads and clamped seeks over whole-file copies, SZDD
// expansion, the save gate, the neighbours' adaptations and the size cap.
#include <fcntl.h>
#include <unistd.h>

#include "k32_fixture.h"
#include "lz32.h"

namespace lz32test {
namespace {

using k32test::Kernel32Test;
// Drives lz32 through its guest entry points on files written into the fixture's drives. A file is
// taken whole when it is opened, expanded if it holds SZDD data, and then served by reads and
// seeks from one of sixteen slots. Hooks can step in during the open: a gate for saves,
// corrections that see the stored bytes, and adaptations that come after them. A refusal at any of
// these points shows as the bad handle. The hooks are global, so TearDown takes them out again.
constexpr uint32_t kBad = 0xFFFFFFFFu;

// "SZDD" data expanding to "abcabcabcabc" and three spaces: three literals, a back reference
// of 9 bytes to them, and one of 3 bytes into the window's initial spaces.
std::string szdd_sample() {
  // The A stands in a literal of its own, since the escape before it would take it in as a further
  // hex digit. With the letter after it and the 4-byte size, the header comes to 14 bytes, the
  // size at offset 10.
  std::string s = std::string("SZDD\x88\xF0\x27\x33", 8) + "A" + "t";
  // 3 literals, 9 copied bytes and 3 spaces make 15.
  const uint32_t expanded = 15;
  s.append(reinterpret_cast<const char *>(&expanded), 4);
  // The length of 8 is needed because the data ends in zero bytes, where a plain C string would
  // stop. The first byte is a separate literal so that its escape does not run on into the letters
  // abc, which are hex digits too.
  s += std::string(
      "\x07"
      "abc"
      "\xF0\xF6"
      "\x00\x00",
      8);
  return s;
}

class Lz32 : public Kernel32Test {
 protected:
  void TearDown() override {
    // The hooks are removed before the base class tears down, so none of them is left for the next
    // test.
    hle_lz32_set_hooks(nullptr);
    Kernel32Test::TearDown();
  }
  uint32_t lz(const char *name, std::initializer_list<uint32_t> args) {
    return callx("lz32.dll", name, args);
  }
  uint32_t open(const std::string &name, uint32_t ofstruct = 0) {
    return lz("LZOpenFileA", {str(name), ofstruct, 0});
  }
  std::string read(uint32_t h, uint32_t count) {
    // One byte more than asked for, so that a count of 0 still allocates something.
    const uint32_t buffer = alloc(count + 1);
    const uint32_t got = lz("LZRead", {h, buffer, count});
    // Built from the returned length, so a short read gives a short string and zero bytes are
    // kept. A refused read stays distinct from an empty one.
    return got == kBad ? "<bad>" : std::string(static_cast<const char *>(gm_ptr(buffer, count)), got);
  }
};

TEST_F(Lz32, SixteenSlotsAndTheFreedOneIsReused) {
  write_file("c/level.scn", "scene");
  uint32_t handles[16];
  for (uint32_t i = 0; i < 16; ++i) {
    handles[i] = open("C:\\LEVEL.SCN");
    // Handles are 1024 plus the slot index, so the sixteen slots give 1024 to 1039.
    EXPECT_EQ(handles[i], 1024 + i);
  }
  EXPECT_EQ(lx_lz32_open_count(), 16);
  EXPECT_EQ(open("C:\\LEVEL.SCN"), kBad) << "the 17th";
  EXPECT_EQ(lz("LZClose", {handles[5]}), 0u);
  // Slot 5 is the one free slot, so the handle is 1024 + 5. The lower-case path also shows that
  // letter case does not matter.
  EXPECT_EQ(open("C:\\level.scn"), 1029u);
  EXPECT_EQ(lz("LZClose", {7}), 0u);
  // The number was given out again above, so this closes the newer file. From 16 open files, one
  // close, one open and this close leave 15.
  EXPECT_EQ(lz("LZClose", {handles[5]}), 0u);
  EXPECT_EQ(lz("LZClose", {handles[5]}), 0u) << "closed already: nothing happens";
  EXPECT_EQ(lx_lz32_open_count(), 15);
  hle_lz32_shutdown();
  EXPECT_EQ(lx_lz32_open_count(), 0);
  EXPECT_EQ(open("C:\\missing.scn"), kBad);
  EXPECT_EQ(lz("LZOpenFileA", {0, 0, 0}), kBad);
}

// A named pipe or a folder in a file's place is refused at once, not read until a writer comes.
TEST_F(Lz32, WhatIsNotARegularFileIsRefusedAtOnce) {
  // A pipe without a writer would block an ordinary open for reading, so the file type has to be
  // found out without waiting.
  ASSERT_EQ(mkfifo(host("c/level.scn").c_str(), 0600), 0);
  std::filesystem::create_directory(host("c/folder.scn"));
  EXPECT_EQ(open("C:\\LEVEL.SCN"), kBad);
  EXPECT_EQ(open("C:\\FOLDER.SCN"), kBad);
  EXPECT_EQ(lx_lz32_open_count(), 0);
}

TEST_F(Lz32, ReadsAndClampedSeeks) {
  std::string content;
  // The digits repeat every ten bytes, so wrong data from a wrong position would show in the text
  // read.
  for (int i = 0; i < 100; ++i) content += char('0' + i % 10);
  write_file("d/h.dat", content);
  const uint32_t of = alloc(LZ_OFSTRUCT_SIZE);
  // Filled with a pattern, so that a field LZOpenFileA leaves alone does not pass for a zero.
  memset(gm_ptr(of, LZ_OFSTRUCT_SIZE), 0x55, LZ_OFSTRUCT_SIZE);
  const uint32_t h = open("D:\\H.DAT", of);
  ASSERT_NE(h, kBad);
  const uint8_t *record = static_cast<const uint8_t *>(gm_ptr(of, LZ_OFSTRUCT_SIZE));
  // The record is 136 bytes: 8 bytes of fields and a 128-byte path, whose last byte is index 135.
  EXPECT_EQ(record[0], 136);
  EXPECT_EQ(record[1], 1);
  EXPECT_EQ(record[2] | record[3] | record[4] | record[5] | record[6] | record[7], 0);
  EXPECT_EQ(text(of + 8), "D:\\H.DAT");
  EXPECT_EQ(record[135], 0);

  // Steps build on each other: each starts at the position the one before left, and a refused one
  // leaves it alone. From 100, a seek to 80 and then 10 back gives 70; 20 before the end is 80
  // again, where the read below begins.
  struct Step {
    const char *what;
    int32_t offset;
    uint32_t origin, result;
  } steps[] = {
      {"past the end is clamped", 10, 2, 100},  {"before the start", -5, 0, kBad},
      {"unchanged after a refusal", 0, 1, 100}, {"from the start", 80, 0, 80},
      {"back from here", -10, 1, 70},           {"from the end", -20, 2, 80},
      {"another origin", 0, 3, kBad},
  };
  for (const Step &s : steps) EXPECT_EQ(lz("LZSeek", {h, uint32_t(s.offset), s.origin}), s.result) << s.what;
  EXPECT_EQ(read(h, 50), content.substr(80, 20)) << "a read of 50 at 80 gives 20";
  EXPECT_EQ(lz("LZRead", {h, 0, 10}), 0u) << "at the end, even with a null buffer";
  // Back to the start, so that the refused reads below have bytes waiting; at the end, a read
  // returns 0 whatever its buffer.
  lz("LZSeek", {h, 0, 0});
  EXPECT_EQ(lz("LZRead", {h, 0x1000, 10}), kBad) << "an unwritable buffer";
  EXPECT_EQ(lz("LZRead", {h, alloc(4), 0xFFFFFFFFu}), kBad) << "a negative count";
  // 1040 is 1024 + 16, the first number past the sixteen slots.
  EXPECT_EQ(lz("LZRead", {1040, alloc(4), 1}), kBad);
  EXPECT_EQ(lz("LZSeek", {1040, 0, 0}), kBad);
  // The copy is taken at open: later changes of the file are not seen.
  write_file("d/h.dat", "changed");
  // Starts at byte 0, so the refused reads above did not move the position either.
  EXPECT_EQ(read(h, 5), "01234");
}

TEST_F(Lz32, SzddFilesReadExpanded) {
  uint8_t *out = nullptr;
  size_t size = 0;
  const std::string sample = szdd_sample();
  ASSERT_EQ(z_szdd_expand(reinterpret_cast<const uint8_t *>(sample.data()), sample.size(), &out, &size), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size), "abcabcabcabc   ");
  // The expander hands over a heap buffer that its caller frees.
  free(out);
  write_file("c/world.gr_", sample);
  const uint32_t h = open("C:\\WORLD.GR_");
  ASSERT_NE(h, kBad);
  EXPECT_EQ(lz("LZSeek", {h, 0, 2}), 15u) << "the expanded size";
  lz("LZSeek", {h, 0, 0});
  EXPECT_EQ(read(h, 64), "abcabcabcabc   ");

  // The last 4 bytes are the two back references. Without them the data gives 3 of the 15 bytes
  // the header promises.
  write_file("c/broken.gr_", sample.substr(0, sample.size() - 4));
  EXPECT_EQ(open("C:\\BROKEN.GR_"), kBad) << "a damaged compressed file is refused, not read raw";
  // Begins with the same four letters but lacks the rest of the signature, so it counts as an
  // ordinary file and is served as it is.
  write_file("c/plain.txt", "SZDD but not really");
  EXPECT_EQ(read(open("C:\\PLAIN.TXT"), 64), "SZDD but not really");
}

TEST_F(Lz32, TheSaveGateSeesSavesOnly) {
  // Static, because a hook is a plain function pointer: its lambda can capture nothing, yet may
  // use a static. It is cleared for the case that the test runs more than once in a process.
  static std::vector<std::string> s_asked;
  s_asked.clear();
  hle_lz32_hooks_t hooks{};
  // Returning 0 refuses the file and gives a reason; returning 1 lets the open go on.
  hooks.save_gate = [](const char *host_path, char *reason, size_t capacity) {
    s_asked.push_back(strrchr(host_path, '/') + 1);
    if (strstr(host_path, "SAVEGAME.001")) {
      snprintf(reason, capacity, "its trailer is missing");
      return 0;
    }
    return 1;
  };
  hle_lz32_set_hooks(&hooks);
  for (const char *name : {"SAVEGAME.001", "SAVEGAME.QCK", "temp.scx", "level.scn"})
    write_file(std::string("d/") + name, "x");
  EXPECT_EQ(open("D:\\SAVEGAME.001"), kBad);
  EXPECT_NE(open("D:\\SAVEGAME.QCK"), kBad);
  EXPECT_NE(open("D:\\temp.scx"), kBad);
  EXPECT_NE(open("D:\\level.scn"), kBad);
  // The gate was asked about temp.scx as well as the two saves, but not about level.scn, which
  // opened without it.
  EXPECT_EQ(s_asked, (std::vector<std::string>{"SAVEGAME.001", "SAVEGAME.QCK", "temp.scx"}));
  EXPECT_EQ(z_is_save_name("D:\\SAVES\\savegame.007"), 1);
  // Without an extension the name is no save, whereas the line above matches in lower case and
  // behind a folder.
  EXPECT_EQ(z_is_save_name("savegame"), 0);
}

TEST_F(Lz32, AdaptationsReplaceTheBytesOrRefuseTheFile) {
  hle_lz32_hooks_t hooks{};
  hooks.adapt = [](const char *name, const char *, int served, uint8_t **bytes, size_t *size) {
    if (strstr(name, "BAD")) return 0;
    if (served) return 1;
    // The hook owns the swap: it frees the old buffer and puts a malloc'd one in its place. The
    // size of 5 leaves out the terminating zero that strdup adds.
    free(*bytes);
    *bytes = reinterpret_cast<uint8_t *>(strdup("fixed"));
    *size = 5;
    return 1;
  };
  hle_lz32_set_hooks(&hooks);
  write_file("c/a.grf", "original");
  write_file("c/BAD.grf", "original");
  EXPECT_EQ(read(open("C:\\A.GRF"), 64), "fixed");
  EXPECT_EQ(open("C:\\BAD.GRF"), kBad);
}

// The corrections see the file as stored and ask for the expanded copy by its size; what they
// give back is what the game reads, and the adaptations come after them.
TEST_F(Lz32, CorrectionsSeeTheStoredBytes) {
  static std::string s_stored;
  static int s_wrong_size_copy;
  hle_lz32_hooks_t hooks{};
  hooks.correction_wanted = [](const char *name) { return strstr(name, "WORLD") ? 1 : 0; };
  hooks.correct = [](const char *, const uint8_t *stored, size_t size, uint8_t *(*expand)(void *, size_t),
                     void *context, size_t *out_size) -> uint8_t * {
    s_stored.assign(reinterpret_cast<const char *>(stored), size);
    // The sample expands to 15 bytes, so asking for 14 must give null; free accepts that null.
    uint8_t *wrong = expand(context, 14);
    s_wrong_size_copy = wrong != nullptr;
    free(wrong);
    uint8_t *copy = expand(context, 15);
    // Marks the copy, so that both the adaptation hook and the final read can tell corrected bytes
    // from merely expanded ones.
    if (copy) copy[0] = 'X';
    *out_size = 15;
    return copy;
  };
  hooks.adapt = [](const char *, const char *, int, uint8_t **bytes, size_t *size) {
    // Passes only 15 bytes that begin with X. WORLD gets through because its correction ran
    // earlier; OTHER still begins with a and is refused.
    return *size == 15 && (*bytes)[0] == 'X' ? 1 : 0;
  };
  hle_lz32_set_hooks(&hooks);
  write_file("c/world.gr_", szdd_sample());
  write_file("c/other.gr_", szdd_sample());
  EXPECT_EQ(read(open("C:\\WORLD.GR_"), 64), "Xbcabcabcabc   ");
  EXPECT_EQ(s_stored, szdd_sample()) << "the digest is of the stored file";
  EXPECT_EQ(s_wrong_size_copy, 0) << "no copy of another size";
  EXPECT_EQ(open("C:\\OTHER.GR_"), kBad) << "not wanted: read as expanded, which the adaptation refuses here";
}

TEST_F(Lz32, FilesPastTheCapAreRefused) {
  const std::string path = host("c/huge.grf").string();
  // The leading colons pick the system call, which the class's own open() would otherwise hide.
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(LZ_FILE_CAP) + 1), 0);  // sparse: nothing is written
  close(fd);
  EXPECT_EQ(open("C:\\HUGE.GRF"), kBad);
  EXPECT_EQ(lx_lz32_open_count(), 0);
}

}  // namespace
}  // namespace lz32test
