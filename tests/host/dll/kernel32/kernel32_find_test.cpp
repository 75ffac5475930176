// Folder listings: FindFirstFileA / FindNextFileA / FindClose, the C runtime's _findfirst
// family, the wildcard rules and the save gate's say over "SAVEGAME.*".
#include <vector>

#include "k32_fixture.h"

namespace k32test {
namespace {

constexpr uint32_t kInvalid = 0xFFFFFFFFu;

TEST(Kernel32Match, WindowsWildcards) {
  struct Case {
    const char *pattern, *name;
    int match;
  } cases[] = {
      {"a?c", "ABC", 1},
      {"a?c", "abc", 1},
      {"a?c", "abcd", 0},
      {"a?c", "ac", 0},
      {"*", "anything.txt", 1},
      {"*", "noext", 1},
      {"*.*", "a.b", 1},
      {"*.*", "noext", 1},
      {"*.*", ".hidden", 1},
      {"*.txt", "READ.TXT", 1},
      {"*.txt", "a.txt.bak", 0},
      {"SAVEGAME.*", "savegame.001", 1},
      {"SAVEGAME.*", "SAVEGAME", 1},
      {"SAVEGAME.*", "SAVEGAMES", 0},
      {"s*e.0??", "save.001", 1},
      {"s*e.0??", "save.01", 0},
      {"**x", "abx", 1},
      {"", "", 1},
      {"", "a", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hle_find_match(c.pattern, c.name), c.match)
        << "\"" << c.pattern << "\" on \"" << c.name << "\"";
}

class Kernel32Find : public Kernel32Test {
 protected:
  // Every name of a listing, through FindFirstFileA / FindNextFileA; closes the handle.
  std::vector<std::string> list(const std::string &pattern, uint32_t *error = nullptr) {
    std::vector<std::string> names;
    const uint32_t data = alloc(320);
    // Cleared first, so the error read after a failed open comes from this call and not from an
    // earlier one.
    hle_set_last_error(0);
    const uint32_t h = k("FindFirstFileA", {str(pattern), data});
    // A failed open leaves no handle to step or close, so the function returns here with an empty
    // list and the reason in *error.
    if (h == kInvalid) {
      if (error) *error = hle_last_error();
      return names;
    }
    // FindFirstFileA has already filled the record with the first entry, so the name is taken
    // before each step. Testing first would lose that entry.
    do names.push_back(text(data + 44));
    while (k("FindNextFileA", {h, data}) == 1);
    EXPECT_EQ(hle_last_error(), 18u) << "the end of a listing";
    EXPECT_EQ(k("FindClose", {h}), 1u);
    if (error) *error = 0;
    return names;
  }
};

// The expected order tells a caseless sort from a byte sort: by bytes, "README" and "Saves.old"
// would come before "b.txt". The folder "Saves.old" is listed among the files.
TEST_F(Kernel32Find, ListsSortedWithoutCaseAndStarDotStarTakesEveryName) {
  write_file("d/b.txt", "12345");
  write_file("d/A.dat", "");
  write_file("d/README", "");
  std::filesystem::create_directories(host("d/Saves.old"));
  EXPECT_EQ(list("D:\\*.*"), (std::vector<std::string>{"A.dat", "b.txt", "README", "Saves.old"}));
  EXPECT_EQ(list("D:\\*"), (std::vector<std::string>{"A.dat", "b.txt", "README", "Saves.old"}));
  EXPECT_EQ(list("d:/*.TXT"), (std::vector<std::string>{"b.txt"}));
  std::filesystem::create_directories(host("c/data"));
  write_file("c/data/x.grf", "");
  EXPECT_EQ(k("SetCurrentDirectoryA", {str("C:\\DATA")}), 1u);
  EXPECT_EQ(list("*.grf"), (std::vector<std::string>{"x.grf"}))
      << "a pattern without a folder lists the current one";
  uint32_t error = 0;
  // Two kinds of failure are kept apart: 2 when the folder exists but nothing in it matches, 3
  // when the folder itself is missing.
  EXPECT_TRUE(list("D:\\*.none", &error).empty());
  EXPECT_EQ(error, 2u);
  EXPECT_TRUE(list("D:\\missing\\*.*", &error).empty());
  EXPECT_EQ(error, 3u);
  EXPECT_TRUE(list(std::string(1100, 'a') + "\\*", &error).empty());
  EXPECT_EQ(error, 87u) << "a folder part past 1023 bytes";
}

TEST_F(Kernel32Find, TheRecordsAreFilledFieldByField) {
  write_file("d/b.txt", "12345");
  std::filesystem::create_directories(host("d/sub"));
  const uint32_t data = alloc(320);
  // The record is filled with a non-zero pattern, so each zero read later proves that the call
  // wrote that field.
  memset(gm_ptr(data, 320), 0xAA, 320);
  const uint32_t h = k("FindFirstFileA", {str("D:\\*"), data});
  ASSERT_NE(h, kInvalid);
  EXPECT_EQ(rd32(data), 0x80u);
  // The file size is split in two: the high half at offset 28 and the low half at 32, here 0 and
  // the 5 bytes of "12345".
  EXPECT_EQ(rd32(data + 28), 0u);
  EXPECT_EQ(rd32(data + 32), 5u);
  EXPECT_EQ(text(data + 44), "b.txt");
  EXPECT_EQ(rd32(data + 304), 0u) << "the tail is zeroed";
  const uint64_t write_time = rd64(data + 20);
  // File times count 100-nanosecond ticks from 1601. The bound is the tick count at the start of
  // 1970, so a Unix time stored without the shift would fail; 10000000 ticks make one second.
  EXPECT_GT(write_time, 116444736000000000ull);
  EXPECT_EQ(write_time % 10000000ull, 0u) << "whole seconds";
  EXPECT_EQ(k("FindNextFileA", {h, data}), 1u);
  EXPECT_EQ(rd32(data), 0x10u);
  EXPECT_EQ(text(data + 44), "sub");
  EXPECT_EQ(k("FindNextFileA", {h, data}), 0u);
  EXPECT_EQ(hle_last_error(), 18u);
  EXPECT_EQ(k("FindClose", {h}), 1u);
  EXPECT_EQ(k("FindClose", {h}), 0u);
  EXPECT_EQ(hle_last_error(), 6u);
  // This handle is live but of another kind, so the find calls must check what a handle refers to
  // and not just whether it is open.
  const uint32_t event = k("CreateEventA", {0, 1, 0, 0});
  EXPECT_EQ(k("FindClose", {event}), 0u) << "an event is no find list";
  EXPECT_EQ(k("FindNextFileA", {event, data}), 0u);
  EXPECT_EQ(hle_last_error(), 6u);

  // An unwritable record still opens the list; the step fails but the cursor moves on.
  const uint32_t listing = k("FindFirstFileA", {str("D:\\*"), 0x1000});
  ASSERT_NE(listing, kInvalid);
  EXPECT_EQ(k("FindNextFileA", {listing, data}), 1u);
  EXPECT_EQ(text(data + 44), "sub");
}

TEST_F(Kernel32Find, TheRuntimesFindCallsPopNothingAndAnswerZero) {
  write_file("d/one.sav", "1");
  write_file("d/two.sav", "22");
  const uint32_t info = alloc(280);
  // The runtime's record has its own layout, with 32-bit times, the size at 16 and the name at 20,
  // so the offsets of the FindFirstFileA record do not apply.
  const uint32_t h = crt("_findfirst", {str("D:\\*.sav"), info});
  ASSERT_NE(h, kInvalid);
  EXPECT_GE(h, 0x100u);
  EXPECT_EQ(rd32(info), 0x80u);
  EXPECT_EQ(rd32(info + 16), 1u);
  EXPECT_EQ(text(info + 20), "one.sav");
  EXPECT_NE(rd32(info + 12), 0u) << "time_write in seconds";
  EXPECT_EQ(crt("_findnext", {h, info}), 0u);
  EXPECT_EQ(text(info + 20), "two.sav");
  // Set to 0 so that the check after the last step shows _findnext leaving it alone, where
  // FindNextFileA would set 18.
  hle_set_last_error(0);
  EXPECT_EQ(crt("_findnext", {h, info}), kInvalid);
  EXPECT_EQ(hle_last_error(), 0u) << "_findnext sets no error";
  EXPECT_EQ(crt("_findclose", {h}), 0u);
  EXPECT_EQ(crt("_findclose", {h}), kInvalid);
  EXPECT_EQ(crt("_findfirst", {str("D:\\*.none"), info}), kInvalid);
}

TEST_F(Kernel32Find, SaveListingsPassTheSaveGate) {
  uint32_t error = 0;
  EXPECT_TRUE(list("D:\\SAVEGAME.*", &error).empty());
  EXPECT_EQ(error, 2u);
  write_file("d/SAVEGAME.001", "good");
  write_file("d/SAVEGAME.002", "bad");
  write_file("d/savegame.QCK", "good");
  // The listing above ran while the folder had no saves, so vpath_ is told to drop what it holds
  // about the folder before the new files are looked up.
  dvh_vpath_invalidate(vpath_, host("d").c_str());
  hle_kernel32_hooks_t hooks{};
  // The hook answers 1 to list a save and 0 to hide it, writing a reason within the given
  // capacity. It captures nothing, as a plain function pointer requires.
  hooks.save_listed = [](const char *path, char *reason, size_t capacity) {
    if (strstr(path, "/SAVEGAME.002") == nullptr) return 1;
    snprintf(reason, capacity, "its blocks do not add up");
    return 0;
  };
  hle_kernel32_set_hooks(&hooks);
  EXPECT_EQ(list("D:\\savegame.*"), (std::vector<std::string>{"SAVEGAME.001", "savegame.QCK"}));
  hooks.save_listed = [](const char *, char *, size_t) { return 0; };
  hle_kernel32_set_hooks(&hooks);
  EXPECT_TRUE(list("D:\\SAVEGAME.*", &error).empty());
  EXPECT_EQ(error, 2u) << "every save refused";
  // The hook still refuses everything here, so the name can only appear because this pattern never
  // asks it.
  EXPECT_EQ(list("D:\\*.001"), (std::vector<std::string>{"SAVEGAME.001"})) << "other patterns skip the gate";
}

}  // namespace
}  // namespace k32test
