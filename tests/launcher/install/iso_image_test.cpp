/*
 * Opens disc images with IsoImage and checks what it lists, what it reads back and which exact
 * error text it gives when it refuses. The usual path is Open, which fills the file list, then
 * Find, then ReadAll into memory or Extract and ExtractTogether into a folder, with the bytes
 * compared against the source files. Some tests skip Open and set the reader and the size by hand,
 * to read a plain file as if it were an image. Prepared fixture images supply most of the damaged
 * and unusual cases, while pipes, large files and the group extraction are made in scratch
 * folders. The SHA-256 path picked for the group extraction is shared state and is reset at the
 * end.
 */
#include "iso_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dvh_hash_blocks.h"
#include "edition_fixture.h"

namespace dvh {
namespace {

using test::Fixture;

// Keeps the order of image.files, so a comparison with a list checks the order of the records as
// well as their names.
std::vector<std::string> Paths(const IsoImage &image) {
  std::vector<std::string> out;
  for (const IsoFile &f : image.files) out.push_back(f.path);
  return out;
}

// The player may pick anything as the image: what is not a regular file is refused at once
// with the cause, never waited on.
TEST(IsoImage, RefusesWhatIsNotARegularFileAtOnce) {
  test::ScratchFolder dir;
  const std::filesystem::path fifo = dir.path() / "pipe.iso", link = dir.path() / "link.iso",
                              folder = dir.path() / "folder.iso";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The link is there to show that the check looks at what a link leads to: its expected cause is
  // that of the pipe, not of a link.
  std::filesystem::create_symlink(fifo, link);
  std::filesystem::create_directory(folder);
  const struct {
    std::filesystem::path path;
    const char *error;
  } cases[] = {
      {fifo, "the file cannot be opened: is a named pipe"},
      {link, "the file cannot be opened: is a named pipe"},
      {folder, "the file cannot be opened: is a folder"},
      {dir.path() / "absent.iso", "the file cannot be opened: No such file or directory"},
  };
  // A regression here would wait on the pipe instead of failing, so the watchdog bounds the whole
  // loop.
  const test::Watchdog watchdog("opening a disc image", 20);
  for (const auto &c : cases) {
    IsoImage image;
    std::string error;
    EXPECT_FALSE(image.Open(c.path, error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    // A refused path must leave no open file in the reader.
    EXPECT_EQ(image.reader.file, nullptr) << c.path;
  }
}

// A long read asks before each step of 1 MiB and stops at the first "no".
TEST(IsoImage, ReadAllStopsPartWayAtACancel) {
  test::ScratchFolder dir;
  // Five steps of 1 MiB and a last one of 7 bytes, six in all, so both full and short steps are
  // covered.
  constexpr uint64_t kSize = (5u << 20) + 7;
  std::vector<uint8_t> bytes(kSize);
  // i * 131 alone repeats every 256 bytes. The shifted term adds 1 for each further 4096 bytes, so
  // neighbouring blocks differ: byte 0 is 0 and byte 4096 is 1.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
  test::WriteFile(dir.path() / "whole.bin", bytes);
  IsoImage image;
  ASSERT_TRUE(image.reader.Open(dir.path() / "whole.bin"));
  // The file is no ISO image, so Open would refuse it. With only the reader opened, the size that
  // bounds reads has to be set by hand.
  image.size = kSize;
  const IsoFile whole{"whole.bin", 0, kSize};
  std::string error;
  std::vector<uint8_t> read;
  // Stops at the first step, in the middle and at the short last step. For 3 the callback answers
  // yes, yes, no.
  for (int stop_at : {1, 3, 6}) {
    int asked = 0;
    // The callback refers to this round's counter, so it must be replaced before another read
    // happens outside the round, as is done below the loop.
    image.keep_going = [&] { return ++asked < stop_at; };
    EXPECT_FALSE(image.ReadAll(whole, read, error)) << stop_at;
    EXPECT_EQ(error, "cancelled") << stop_at;
    EXPECT_EQ(asked, stop_at) << "asked once per step, none after the stop";
  }
  int asked = 0;
  // The count is at least 1 after the increment, so this callback counts the questions and never
  // refuses.
  image.keep_going = [&] { return ++asked > 0; };
  ASSERT_TRUE(image.ReadAll(whole, read, error)) << error;
  EXPECT_EQ(asked, 6) << "five whole steps and the last short one";
  EXPECT_TRUE(read == bytes);
}

// An image that ends short of a file while it is read (cut after it was opened) fails that read
// with the file's name; the bytes before the cut are not taken for the file.
TEST(IsoImage, ReadAllFailsWhereTheImageEndsEarly) {
  test::ScratchFolder dir;
  constexpr uint64_t kSize = (3u << 20) + 5;
  test::WriteFile(dir.path() / "whole.bin", std::vector<uint8_t>(kSize, 0x5A));
  IsoImage image;
  ASSERT_TRUE(image.reader.Open(dir.path() / "whole.bin"));
  image.size = kSize;
  // Only one byte is cut, and image.size still holds the old length. The range check therefore
  // passes and the read itself has to notice: after three whole steps, the last one wants 5 bytes
  // and finds 4.
  std::filesystem::resize_file(dir.path() / "whole.bin", kSize - 1);
  std::string error;
  std::vector<uint8_t> read;
  EXPECT_FALSE(image.ReadAll(IsoFile{"whole.bin", 0, kSize}, read, error));
  EXPECT_EQ(error, "cannot read whole.bin from the image");
}

// The listing comes from the Joliet tree but the label from the primary descriptor. Find ignores
// letter case, yet it does not tidy a path: a leading slash or a backslash finds nothing.
TEST(IsoImage, ListsJolietNamesWithThePrimaryLabel) {
  IsoImage image;
  std::string error;
  ASSERT_TRUE(image.Open(Fixture("iso/en.iso"), error)) << error;
  EXPECT_TRUE(image.joliet);
  EXPECT_EQ(image.label, "SYN_UK_1");
  EXPECT_NE(image.Find("setup/MSVCIRT.DLL"), nullptr);
  EXPECT_NE(image.Find("extra/deep/a/b/c/note.txt"), nullptr);
  const IsoFile *readme = image.Find("readme.TXT");
  // An ASSERT, not an EXPECT, because the pointer is dereferenced next.
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->path, "Readme.txt") << "names keep their recorded case";
  EXPECT_EQ(image.Find("/Readme.txt"), nullptr);
  EXPECT_EQ(image.Find("data\\be.scn"), nullptr);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(image.ReadAll(*readme, bytes, error)) << error;
  EXPECT_EQ(bytes, test::ReadFile(Fixture("disc/en/Readme.txt")));
}

// Without a Joliet tree the names come from the primary one, here in capitals, and Find matches
// them in either case. An installer table written in lower case can therefore be used with both
// kinds of image.
TEST(IsoImage, PrimaryTreeAndGenisoimageImages) {
  IsoImage primary;
  std::string error;
  ASSERT_TRUE(primary.Open(Fixture("iso/en_primary.iso"), error)) << error;
  EXPECT_FALSE(primary.joliet);
  EXPECT_NE(primary.Find("DATA/MENU/LOADER.DDF"), nullptr);
  EXPECT_NE(primary.Find("data/menu/loader.ddf"), nullptr);
  // This image is optional. The checks above have already run by now, so the skip gives up only
  // the second half of the test.
  if (!std::filesystem::exists(Fixture("iso/en_genisoimage.iso"))) GTEST_SKIP() << "genisoimage missing";
  IsoImage made;
  ASSERT_TRUE(made.Open(Fixture("iso/en_genisoimage.iso"), error)) << error;
  EXPECT_TRUE(made.joliet);
  EXPECT_EQ(made.label, "SYN_UK_1");
  const IsoFile *exe = made.Find("setup/kelvop6.exe");
  ASSERT_NE(exe, nullptr);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(made.ReadAll(*exe, bytes, error)) << error;
  EXPECT_EQ(bytes, test::ReadFile(Fixture("disc/en/setup/kelvop6.exe")));
  EXPECT_NE(made.Find("extra/deep/a/b/c/note.txt"), nullptr);
}

// Primary names in ISO 9660 carry a version such as ";1", and a name without an extension may keep
// a bare dot; neither may show in the listing. Joliet names keep a final dot, as "notes." does.
TEST(IsoImage, NameRules) {
  std::string error;
  IsoImage versions;
  ASSERT_TRUE(versions.Open(Fixture("hostile/versions_primary.iso"), error)) << error;
  EXPECT_EQ(Paths(versions), (std::vector<std::string>{"SETUP.EXE", "README"}));
  IsoImage joliet;
  ASSERT_TRUE(joliet.Open(Fixture("hostile/versions_joliet.iso"), error)) << error;
  EXPECT_EQ(Paths(joliet), (std::vector<std::string>{"notes.", "Data"}));
  IsoImage surrogate;
  ASSERT_TRUE(surrogate.Open(Fixture("hostile/surrogate.iso"), error)) << error;
  std::vector<std::string> paths = Paths(surrogate);
  // The expected name has U+FFFD, bytes EF BF BD in UTF-8, between "a" and "b": half a surrogate
  // pair is replaced, not refused. The literal is split because "b" is a hex digit and would be
  // read as part of the \xBD escape.
  EXPECT_NE(std::find(paths.begin(), paths.end(),
                      "a\xEF\xBF\xBD"
                      "b"),
            paths.end());
  // A complete surrogate pair must become one four-byte character, not two replaced halves.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "\xF0\x9F\x98\x80"), paths.end());
}

// The volume label is a fixed-width field filled up with spaces. A field of nothing but padding
// gives an empty label, and the image still opens.
TEST(IsoImage, LabelsLoseTheirPadding) {
  std::string error;
  IsoImage padded, blank;
  ASSERT_TRUE(padded.Open(Fixture("hostile/label_padded.iso"), error)) << error;
  EXPECT_EQ(padded.label, "PADDED");
  ASSERT_TRUE(blank.Open(Fixture("hostile/label_blank.iso"), error)) << error;
  EXPECT_EQ(blank.label, "");
}

// Which volume descriptors make an image usable. A supplementary descriptor on its own is not
// enough, and one that does not count as Joliet leaves the image open on its primary tree, with
// joliet false.
TEST(IsoImage, DescriptorScan) {
  struct Case {
    const char *file;
    bool ok;
    bool joliet;
  } cases[] = {
      {"hostile/only_supplementary.iso", false, false},
      {"hostile/joliet_after_terminator.iso", true, false},
      {"hostile/other_escape.iso", true, false},
      {"hostile/bad_descriptor_first.iso", false, false},
      {"hostile/tiny.iso", false, false},
  };
  for (const Case &c : cases) {
    IsoImage image;
    std::string error;
    EXPECT_EQ(image.Open(Fixture(c.file), error), c.ok) << c.file << ": " << error;
    // joliet is compared only for images that open; its value in the refused rows is a filler.
    if (c.ok) {
      EXPECT_EQ(image.joliet, c.joliet) << c.file;
    } else {
      EXPECT_EQ(error, "not an ISO 9660 disc image") << c.file;
    }
  }
  // A missing file must report the system's cause, not the error for a file that is no disc image.
  IsoImage missing;
  std::string error;
  EXPECT_FALSE(missing.Open(Fixture("hostile/absent.iso"), error));
  EXPECT_EQ(error, "the file cannot be opened: No such file or directory");
}

// One bad record refuses the whole image at Open; the entry is not skipped. The refusal of names
// matters because the listed paths become paths below the installation folder, where a ".." or an
// embedded separator could lead elsewhere.
TEST(IsoImage, RefusesHostileTrees) {
  struct Case {
    const char *file;
    const char *error;
  } cases[] = {
      {"hostile/loop.iso", "the directory tree is damaged"},
      {"hostile/shared_extent.iso", "the directory tree is damaged"},
      {"hostile/deep17.iso", "the directory tree is damaged"},
      {"hostile/dir_past_end.iso", "a directory lies outside the image (truncated file?)"},
      {"hostile/truncated.iso", "a directory lies outside the image (truncated file?)"},
      {"hostile/short_record.iso", "a directory record is damaged"},
      {"hostile/name_dotdot.iso", "the image holds a file name that cannot be installed"},
      {"hostile/name_slash.iso", "the image holds a file name that cannot be installed"},
      {"hostile/name_backslash.iso", "the image holds a file name that cannot be installed"},
      {"hostile/name_nul.iso", "the image holds a file name that cannot be installed"},
      {"hostile/name_ctrl.iso", "the image holds a file name that cannot be installed"},
      {"hostile/name_question.iso", "the image holds a file name that cannot be installed"},
      {"hostile/name_onebyte.iso", "the image holds a file name that cannot be installed"},
      {"hostile/primary_dotdot.iso", "the image holds a file name that cannot be installed"},
      {"hostile/primary_dotdot_path.iso", "the image holds a file name that cannot be installed"},
  };
  for (const Case &c : cases) {
    IsoImage image;
    std::string error;
    EXPECT_FALSE(image.Open(Fixture(c.file), error)) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
  }
}

// The accepted side of the depth limit: sixteen folders above a file open, while the
// seventeen-level image in the test before is refused.
TEST(IsoImage, SixteenLevelsAndManyRecords) {
  std::string error;
  IsoImage deep;
  ASSERT_TRUE(deep.Open(Fixture("hostile/deep16.iso"), error)) << error;
  ASSERT_EQ(deep.files.size(), 1u);
  EXPECT_EQ(deep.files[0].path, "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/leaf.txt");
  IsoImage many;
  ASSERT_TRUE(many.Open(Fixture("hostile/many.iso"), error)) << error;
  // A directory record takes at least 34 bytes, so 120 of them need 4080 or more and cannot fit
  // one 2048-byte block. Records do not cross blocks, so the reader has to move past the unused
  // end of each.
  EXPECT_EQ(many.files.size(), 120u) << "records continue in the next block";
}

// A file past the end of the image does not stop Open. It is refused when its data is asked for,
// so the other files stay usable.
TEST(IsoImage, FileDataOutsideTheImage) {
  IsoImage image;
  std::string error;
  ASSERT_TRUE(image.Open(Fixture("hostile/file_past_end.iso"), error)) << error;
  const IsoFile *big = image.Find("big.bin");
  ASSERT_NE(big, nullptr);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(image.ReadAll(*big, bytes, error));
  EXPECT_EQ(error, "big.bin lies outside the image (truncated file?)");
  test::ScratchFolder dir;
  // Cleared so that the next check cannot pass on the text left by ReadAll.
  error.clear();
  EXPECT_FALSE(image.Extract(*big, dir.path() / "big", nullptr, error, nullptr));
  EXPECT_EQ(error, "big.bin lies outside the image (truncated file?)");
  // The refusal must leave no empty or partial target behind.
  EXPECT_TRUE(test::ListTree(dir.path()).empty());
  // One byte over 1 GiB, 1073741825 in all, to test the cap on reads into memory.
  IsoFile huge{"huge", 20, (1ull << 30) + 1};
  image.size = 1ull << 40;  // pretend the image is large enough: the 1 GiB cap still holds
  EXPECT_FALSE(image.ReadAll(huge, bytes, error));
  EXPECT_EQ(error, "huge lies outside the image (truncated file?)");
  IsoFile empty_past{"gone", 0x7FFFFFFF, 0};
  // Size 0 does not excuse a bad position: the extent lies far beyond 4096 bytes, and the read
  // must fail although it would fetch nothing.
  image.size = 4096;
  EXPECT_FALSE(image.ReadAll(empty_past, bytes, error));
}

TEST(IsoImage, ExtractStreamsWithDigestAndCancels) {
  IsoImage image;
  std::string error;
  ASSERT_TRUE(image.Open(Fixture("iso/en.iso"), error)) << error;
  const IsoFile *amd = image.Find("data/menu/amd.tga");
  ASSERT_NE(amd, nullptr);
  test::ScratchFolder dir;
  std::string digest;
  uint64_t seen = 0;
  ASSERT_TRUE(image.Extract(
      *amd, dir.path() / "amd",
      [&](uint64_t n) {
        seen += n;
        return true;
      },
      error, &digest));
  // The callback receives the size of each chunk, not a running total, so the sum must equal the
  // file's size.
  EXPECT_EQ(seen, amd->size);
  const std::vector<uint8_t> expected = test::ReadFile(Fixture("disc/en/data/menu/amd.tga"));
  EXPECT_EQ(test::ReadFile(dir.path() / "amd"), expected);
  EXPECT_EQ(digest, test::Sha256Of(expected));
  // Cancelling after the last chunk still leaves nothing behind.
  EXPECT_FALSE(image.Extract(
      *amd, dir.path() / "cancelled", [](uint64_t) { return false; }, error, &digest));
  EXPECT_EQ(error, "cancelled");
  // Only the earlier "amd" remains, so the cancelled target was removed or never made.
  EXPECT_EQ(test::ListTree(dir.path()), std::vector<std::string>{"amd"});
  // Without a digest the file is still written.
  ASSERT_TRUE(image.Extract(*amd, dir.path() / "plain", nullptr, error, nullptr));
  EXPECT_EQ(test::ReadFile(dir.path() / "plain"), expected);
  // An empty file: an empty target, no progress call, the digest of nothing.
  IsoFile empty{"empty", amd->extent, 0};
  // The empty file borrows a real extent because a position outside the image is refused even for
  // size 0. The callback below sets the flag and returns true in one expression, so a call would
  // show without cancelling.
  bool called = false;
  ASSERT_TRUE(image.Extract(
      empty, dir.path() / "empty", [&](uint64_t) { return called = true; }, error, &digest));
  EXPECT_FALSE(called);
  EXPECT_EQ(digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "empty"), 0u);
  // A target that cannot be created.
  EXPECT_FALSE(image.Extract(*amd, dir.path() / "no" / "such" / "folder", nullptr, error, nullptr));
  // The error names the file by its path in the image, not by the target path that could not be
  // created.
  EXPECT_EQ(error, "cannot create data/menu/amd.tga in the installation folder");
}

// Several files at once against each on its own, on every SHA-256 path the processor runs:
// sizes around the copy step, an empty file, and more files than eight.
TEST(IsoImage, ExtractTogetherMatchesExtract) {
  // The image is built while the test runs, so without the tool there is nothing to check.
  if (std::system("command -v genisoimage >/dev/null 2>&1") != 0) GTEST_SKIP() << "genisoimage missing";
  test::ScratchFolder dir;
  const size_t sizes[] = {0,        1,  (1u << 20) - 1, 1u << 20, (1u << 20) + 1, (3u << 20) + 17, 5000,
                          2u << 20, 64, 700000};
  std::vector<std::vector<uint8_t>> contents;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::vector<uint8_t> bytes(sizes[i]);
    // The i * 7 term makes the files differ and the k >> 11 term makes neighbouring 2048-byte
    // blocks differ, so swapped files or blocks show up. File 5 has 35 at byte 0 and 35 ^ 1 = 34
    // at byte 2048.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>((k * 131 + i * 7) ^ (k >> 11));
    test::WriteFile(dir.path() / "disc" / ("f" + std::to_string(i)), bytes);
    contents.push_back(bytes);
  }
  const std::filesystem::path iso = dir.path() / "t.iso";
  ASSERT_EQ(
      std::system(("genisoimage -quiet -J -o '" + iso.string() + "' '" + (dir.path() / "disc").string() + "'")
                      .c_str()),
      0);
  IsoImage image;
  std::string error;
  ASSERT_TRUE(image.Open(iso, error)) << error;
  std::vector<const IsoFile *> files;
  std::vector<std::filesystem::path> paths;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    files.push_back(image.Find("f" + std::to_string(i)));
    ASSERT_NE(files.back(), nullptr);
    paths.push_back(dir.path() / ("out" + std::to_string(i)));
  }
  // Built only after paths is complete: these are pointers to its elements, and a later push_back
  // could move them. The entries of files, targets and digests belong together by index.
  std::vector<const std::filesystem::path *> targets;
  for (const auto &p : paths) targets.push_back(&p);
  for (const char *path : {"portable", "ssse3", "avx2", "shani"}) {
    // A path this processor cannot run is passed over, so the number of rounds depends on the
    // machine.
    if (dvh_sha256_path_lacks(path)) continue;
    SCOPED_TRACE(path);
    ASSERT_EQ(dvh_sha256_use_path(path), 1);
    std::vector<std::string> digests(files.size());
    uint64_t seen = 0;
    ASSERT_TRUE(image.ExtractTogether(
        files.data(), targets.data(), files.size(),
        [&](uint64_t n) {
          seen += n;
          return true;
        },
        error, digests.data()))
        << error;
    uint64_t total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      total += sizes[i];
      EXPECT_EQ(test::ReadFile(paths[i]), contents[i]) << "file " << i;
      EXPECT_EQ(digests[i], test::Sha256Of(contents[i])) << "file " << i;
    }
    // Progress counts the bytes of the whole group: the ten sizes add up to 9093690.
    EXPECT_EQ(seen, total);
    // Cancelled part-way, no file of the group is left, not even a finished one.
    for (const auto &p : paths) std::filesystem::remove(p);
    // Eleven calls answer yes and the twelfth no, so the stop comes after data has already been
    // handled.
    int calls = 0;
    EXPECT_FALSE(image.ExtractTogether(
        files.data(), targets.data(), files.size(), [&](uint64_t) { return ++calls < 12; }, error,
        digests.data()));
    EXPECT_EQ(error, "cancelled");
    for (const auto &p : paths) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    // Ten disc files and the image make 11. The count also catches a leftover under another name,
    // which the check on the target paths would miss.
    EXPECT_EQ(test::ListTree(dir.path()).size(), std::size(sizes) + 1) << "the disc files and the image only";
  }
  // The path chosen in the loop would otherwise stay in force for later tests in this process.
  dvh_sha256_use_path(nullptr);
}

}  // namespace
}  // namespace dvh
