// Path splitting with its part sizes, and the folder calls on the virtual drives.
#include "msvcrt_fixture.h"

namespace msvcrt_test {
namespace {

// The folder part runs through the last separator, of either kind, and the extension starts at the
// last dot after it. So b.c.d splits into b.c and .d, while the dot in dir.v2 belongs to the
// folder and noext has no extension.
TEST_F(Msvcrt, SplitpathParts) {
  struct Case {
    const char *path, *drive, *dir, *fname, *ext;
  } cases[] = {
      {"C:\\a\\b.c.d", "C:", "\\a\\", "b.c", ".d"},
      {"name", "", "", "name", ""},
      {"d:/x/y/", "d:", "/x/y/", "", ""},
      {"..\\up.txt", "", "..\\", "up", ".txt"},
      {"C:file.", "C:", "", "file", "."},
      {"\\dir.v2\\noext", "", "\\dir.v2\\", "noext", ""},
      {"", "", "", "", ""},
  };
  for (const Case &c : cases) {
    const uint32_t drive = zeros(MSVCRT_MAX_DRIVE), dir = zeros(MSVCRT_MAX_DIR);
    const uint32_t fname = zeros(MSVCRT_MAX_FNAME), ext = zeros(MSVCRT_MAX_EXT);
    EXPECT_EQ(call32("_splitpath", {str(c.path), drive, dir, fname, ext}), 0u);
    EXPECT_EQ(text(drive), c.drive) << c.path;
    EXPECT_EQ(text(dir), c.dir) << c.path;
    EXPECT_EQ(text(fname), c.fname) << c.path;
    EXPECT_EQ(text(ext), c.ext) << c.path;
  }
  const uint32_t fname = zeros(16);
  EXPECT_EQ(call32("_splitpath", {str("C:\\x\\only.name"), 0, 0, fname, 0}), 0u) << "null parts are skipped";
  EXPECT_EQ(text(fname), "only");
}

// The inputs are a folder of 402 characters, a name of 300 and an extension of 301. Each part is
// cut to 255 characters and still terminated, since reading it back as text must stop there.
TEST_F(Msvcrt, SplitpathWritesNoMoreThanEachPartsSize) {
  const std::string dir = "\\" + std::string(400, 'd') + "\\";
  const std::string name(300, 'n'), ext = "." + std::string(300, 'e');
  // Each destination is followed by guard bytes that must stay untouched.
  const uint32_t d = put(std::string(MSVCRT_MAX_DIR + 16, '#').c_str(), MSVCRT_MAX_DIR + 16);
  const uint32_t f = put(std::string(MSVCRT_MAX_FNAME + 16, '#').c_str(), MSVCRT_MAX_FNAME + 16);
  const uint32_t e = put(std::string(MSVCRT_MAX_EXT + 16, '#').c_str(), MSVCRT_MAX_EXT + 16);
  // The drive part takes three bytes, C: and its terminator, so the byte at offset 3 must keep its
  // filler.
  const uint32_t drive = put("#######", 8);
  call32("_splitpath", {str("C:" + dir + name + ext), drive, d, f, e});
  EXPECT_EQ(text(drive), "C:");
  EXPECT_EQ(text(d), dir.substr(0, 255));
  EXPECT_EQ(text(f), name.substr(0, 255));
  EXPECT_EQ(text(e), ext.substr(0, 255));
  // The first byte past each destination's size begins its guard; a single character or terminator
  // too many would change it.
  for (uint32_t at : {d + MSVCRT_MAX_DIR, f + MSVCRT_MAX_FNAME, e + MSVCRT_MAX_EXT})
    EXPECT_EQ(std::string(static_cast<const char *>(gm_ptr(at, 16)), 16), std::string(16, '#'));
  EXPECT_EQ(*static_cast<const char *>(gm_ptr(drive + 3, 1)), '#');

  // The same split called directly, with host buffers in place of guest addresses.
  char hd[MSVCRT_MAX_DRIVE], hdir[MSVCRT_MAX_DIR], hf[MSVCRT_MAX_FNAME], he[MSVCRT_MAX_EXT];
  msvcrt_split_path("Z:\\q\\r.s", hd, hdir, hf, he);
  EXPECT_STREQ(hd, "Z:");
  EXPECT_STREQ(hdir, "\\q\\");
  EXPECT_STREQ(hf, "r");
  EXPECT_STREQ(he, ".s");
}

TEST_F(Msvcrt, GetcwdAndChdir) {
  // A null buffer makes the call allocate one on the guest heap. With size 0 the block fits the
  // text exactly: three characters and a terminator are 4 bytes.
  const uint32_t root = call32("_getcwd", {0, 0});
  ASSERT_TRUE(gm_heap_ok(root));
  EXPECT_EQ(text(root), "C:\\") << "the root keeps its separator";
  EXPECT_EQ(gm_heap_size(root), 4u);
  EXPECT_EQ(call32("_chdir", {str("DATA")}), 0u);
  const uint32_t buffer = zeros(64);
  EXPECT_EQ(call32("_getcwd", {buffer, 64}), buffer);
  EXPECT_EQ(text(buffer), "C:\\DATA") << "a sub-folder has no trailing separator";
  // C:\DATA has 7 characters and needs 8 bytes, so 7 is refused and 8 is the smallest size that
  // works.
  EXPECT_EQ(call32("_getcwd", {buffer, 7}), 0u) << "too small for the text and its terminator";
  EXPECT_EQ(call32("_getcwd", {buffer, 8}), buffer);
  // A null buffer with a size allocates the full size asked for, even though the text needs only 8
  // bytes.
  const uint32_t big = call32("_getcwd", {0, 100});
  EXPECT_EQ(gm_heap_size(big), 100u);
  EXPECT_EQ(call32("_getcwd", {unreadable(), 64}), 0u);

  EXPECT_EQ(call32("_chdir", {str("C:\\nowhere")}), 0xFFFFFFFFu);
  // The temporary stream closes at the end of the statement, so the file is complete on the host
  // before the guest call looks for it.
  std::ofstream(root_ / "c" / "file.txt") << "x";
  EXPECT_EQ(call32("_chdir", {str("C:\\file.txt")}), 0xFFFFFFFFu) << "a file is no folder";
  // Changing to a path on another drive also changes the current drive, as the next call shows.
  EXPECT_EQ(call32("_chdir", {str("D:\\")}), 0u);
  EXPECT_EQ(text(call32("_getcwd", {0, 0})), "D:\\");
}

// Failures come back as -1, seen here as 0xFFFFFFFF. Names match in any case, whatever the case of
// the host file.
TEST_F(Msvcrt, MkdirRemoveAndRename) {
  EXPECT_EQ(call32("_mkdir", {str("D:\\Saves")}), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "d" / "Saves"));
  EXPECT_EQ(call32("_mkdir", {str("D:\\SAVES")}), 0xFFFFFFFFu) << "it exists, in any case";
  EXPECT_EQ(call32("_mkdir", {str("D:\\a\\b")}), 0xFFFFFFFFu) << "parents are not made";
  EXPECT_EQ(call32("_chdir", {str("D:\\saves")}), 0u) << "the new folder is seen at once";

  // Both files are made directly on the host, behind the virtual drive, and must be found there by
  // the guest calls.
  std::ofstream(root_ / "d" / "old.txt") << "one";
  std::ofstream(root_ / "d" / "taken.txt") << "two";
  EXPECT_EQ(call32("rename", {str("D:\\OLD.TXT"), str("D:\\new.txt")}), 0u);
  EXPECT_EQ(host_file("d/new.txt"), "one");
  EXPECT_EQ(call32("rename", {str("D:\\new.txt"), str("D:\\TAKEN.TXT")}), 0xFFFFFFFFu)
      << "an existing name is not replaced";
  EXPECT_EQ(host_file("d/taken.txt"), "two");
  EXPECT_EQ(call32("rename", {str("D:\\none.txt"), str("D:\\x.txt")}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("rename", {0, str("D:\\x.txt")}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("rename", {str("D:\\new.txt"), unreadable()}), 0xFFFFFFFFu);

  // The file is still there under this name because the refused renames above left their source
  // alone.
  EXPECT_EQ(call32("remove", {str("D:\\NEW.TXT")}), 0u);
  EXPECT_FALSE(std::filesystem::exists(root_ / "d" / "new.txt"));
  EXPECT_EQ(call32("remove", {str("D:\\new.txt")}), 0xFFFFFFFFu) << "the listing was dropped";
  EXPECT_EQ(call32("remove", {str("D:\\saves")}), 0xFFFFFFFFu) << "a folder is not a file";
}

// An overlay callback that supplies no data. The test needs only an overlay to be in place, not
// its content.
int serve_nothing(const char *, char *, size_t) {
  return 0;
}

// The rename has its target outside the overlaid folder, so a source inside it is enough for a
// refusal.
TEST_F(Msvcrt, FolderCallsUnderALevelOverlayAreRefused) {
  std::ofstream(root_ / "c" / "DATA" / "world.dat") << "w";
  dvh_vpath_set_overlay(layer_, 'C', "DATA", serve_nothing);
  EXPECT_EQ(call32("_mkdir", {str("C:\\DATA\\sub")}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("remove", {str("C:\\DATA\\world.dat")}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("rename", {str("C:\\DATA\\world.dat"), str("C:\\w.dat")}), 0xFFFFFFFFu);
  // The return codes alone would not show that the host file was left in place.
  EXPECT_TRUE(std::filesystem::exists(root_ / "c" / "DATA" / "world.dat"));
  // A null callback takes the overlay off again. The checks above don't stop the test on failure,
  // so this line is reached.
  dvh_vpath_set_overlay(layer_, 'C', "DATA", nullptr);
}

}  // namespace
}  // namespace msvcrt_test
