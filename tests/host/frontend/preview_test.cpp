/*
 * Exercises the save previews, from the pure helpers that pick a size, recognise a save name,
 * build the picture's path and shrink a frame, up to the calls that write, load and delete the
 * PNG. The pure helpers need no set-up. The file calls run in a fixture that mounts a temporary
 * folder as drive D, so a path such as D:\SAVEGAME.001 lands in a real host file the test can
 * inspect. Pixels go in as 16-bit RGB565 and come back as 32-bit words with alpha on top, and a
 * filled image is freed before the next call reuses it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "dvh_vpath.h"
#include "hle_binding.h"
#include "sp_preview.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

TEST(SavePreview, SizesNamesAndPaths) {
  // Each row gives a frame size and the preview size expected for it. The bound is on area, not on
  // sides: 2000x1000 becomes 1018x509, or 518,162 pixels, just under the 518,400 of 960x540, while
  // 100000x1 has few enough pixels to stay as it is. A side of zero or less gives 0x0.
  struct Size {
    int32_t w, h, pw, ph;
  } sizes[] = {{1920, 1080, 960, 540},  {2560, 1440, 960, 540}, {640, 480, 640, 480},
               {960, 540, 960, 540},    {0, 480, 0, 0},         {640, -1, 0, 0},
               {2000, 1000, 1018, 509}, {100000, 1, 100000, 1}};
  for (const Size &c : sizes) {
    const sp_size s = save_preview_size(c.w, c.h);
    EXPECT_EQ(s.width, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.ph) << c.w << "x" << c.h;
  }

  // The match ignores case, takes either slash and does not need a separator at the end of the
  // folder. The extension must be exactly three digits or qck, and the path itself needs a
  // separator after the folder, so D:SAVEGAME.001 fails even for folder D:.
  struct Save {
    const char *path, *folder;
    int is_save;
  } saves[] = {
      {"D:\\SAVEGAME.001", "D:\\", 1},  {"d:/savegame.qck", "D:", 1},
      {"D:\\SAVEGAME.QcK", "D:\\", 1},  {"D:\\SAVEGAME.01", "D:\\", 0},
      {"D:\\SAVEGAME.0012", "D:\\", 0}, {"D:\\SAVEGAME.00a", "D:\\", 0},
      {"D:\\SAVEGAMEX.001", "D:\\", 0}, {"C:\\SAVEGAME.001", "D:\\", 0},
      {"D:SAVEGAME.001", "D:", 0},      {"D:\\SAVES\\SAVEGAME.002", "D:\\SAVES", 1},
      {"D:\\SAVEGAME.001", "", 0},
  };
  for (const Save &c : saves)
    EXPECT_EQ(save_preview_is_save(c.path, c.folder, "SAVEGAME"), c.is_save) << c.path;
  EXPECT_EQ(save_preview_is_save(nullptr, "D:\\", "SAVEGAME"), 0);
  EXPECT_EQ(save_preview_is_save("D:\\SAVEGAME.001", "D:\\", ""), 0);

  // The longest path built here, the one under D:/a, takes 31 bytes with its terminator, so 32 is
  // enough.
  char out[32];
  EXPECT_EQ(save_preview_path("D:\\SAVEGAME.003", out, sizeof out), 1);
  EXPECT_STREQ(out, "D:\\previews\\SAVEGAME.003.png");
  EXPECT_EQ(save_preview_path("D:/a/SAVEGAME.003", out, sizeof out), 1);
  // Only the last separator is rewritten as a backslash; the earlier ones stay as given.
  EXPECT_STREQ(out, "D:/a\\previews\\SAVEGAME.003.png");
  // The marker tells the two kinds of failure apart: a path without a folder or file name leaves
  // the buffer alone, while a buffer that is too small gets an empty string.
  strcpy(out, "kept");
  EXPECT_EQ(save_preview_path("SAVEGAME.003", out, sizeof out), 0);
  EXPECT_STREQ(out, "kept") << "no separator: nothing written";
  EXPECT_EQ(save_preview_path("D:\\", out, sizeof out), 0);
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(save_preview_path("D:\\SAVEGAME.003", out, 10), 0);
  EXPECT_STREQ(out, "") << "too long: emptied";
}

TEST(SavePreview, ShrinkAveragesAreas) {
  // 1920x1080, left half white and right half pure blue: the preview's halves keep them.
  std::vector<uint16_t> frame(1920 * 1080);
  for (size_t y = 0; y < 1080; ++y)
    for (size_t x = 0; x < 1920; ++x) frame[y * 1920 + x] = x < 960 ? 0xFFFF : 0x001F;
  sp_image img{};
  ASSERT_EQ(save_preview_shrink(frame.data(), 1920, 1080, 1920, &img), 1);
  ASSERT_EQ(img.width, 960);
  ASSERT_EQ(img.height, 540);
  EXPECT_EQ(img.pixels[0], 0xFFFFFFFFu);
  // Column 479 averages source columns 958 and 959, and column 480 averages 960 and 961, so no
  // preview pixel straddles the colour edge and both must be exact.
  EXPECT_EQ(img.pixels[479], 0xFFFFFFFFu);
  EXPECT_EQ(img.pixels[480], 0xFF0000FFu);
  EXPECT_EQ(img.pixels[539 * 960 + 959], 0xFF0000FFu);
  save_preview_free(&img);
  EXPECT_EQ(img.pixels, nullptr);

  // Three source columns into two: the middle one is shared by both halves.
  const uint16_t three[3] = {0xFFFF, 0x0000, 0x0000};
  ASSERT_EQ(save_preview_shrink(three, 3, 1, 3, &img), 1);
  EXPECT_EQ(img.width, 3) << "small frames are never shrunk";
  save_preview_free(&img);
  // A stale width shows that a refused call clears the image instead of leaving old values in it.
  img.width = 5;
  EXPECT_EQ(save_preview_shrink(three, 3, 1, 2, &img), 0) << "stride below the width";
  EXPECT_EQ(img.width, 0);
}

// Mounts the temporary folder as drive D before hle_init receives the drives, and tears down in
// reverse, so hle_shutdown runs while the drives still exist. The folder is a member, so it
// outlives TearDown.
struct PreviewFiles : ::testing::Test {
  TempFolder dir{"dvh-preview"};
  dvh_vpath *drives = nullptr;
  void SetUp() override {
    drives = dvh_vpath_new();
    ASSERT_EQ(dvh_vpath_mount(drives, 'D', dir.path().c_str()), 1);
    hle_init(drives, 0, "");
  }
  void TearDown() override {
    hle_shutdown();
    dvh_vpath_free(drives);
  }
};

TEST_F(PreviewFiles, WriteLoadAndDeleteBesideTheSave) {
  std::vector<uint16_t> frame(1920 * 1080, 0xF800);
  ASSERT_EQ(save_preview_write("D:\\SAVEGAME.001", frame.data(), 1920, 1080, 1920), 1);
  ASSERT_TRUE(dir.exists("previews/SAVEGAME.001.png"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "previews").c_str(), &st), 0);
  // Octal 0022 covers the write bits of group and others.
  EXPECT_EQ(st.st_mode & 0022, 0u) << "the folder is writable by its owner only";
  size_t entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir / "previews")) entries += !e.path().empty();
  EXPECT_EQ(entries, 1u) << "no temporary left behind";

  sp_image img{};
  ASSERT_EQ(save_preview_load("D:\\SAVEGAME.001", &img), 1);
  EXPECT_EQ(img.width, 960);
  EXPECT_EQ(img.height, 540);
  EXPECT_EQ(img.pixels[12345], 0xFFFF0000u);
  save_preview_free(&img);

  // A second write replaces the first.
  std::fill(frame.begin(), frame.end(), uint16_t(0x07E0));
  ASSERT_EQ(save_preview_write("D:\\SAVEGAME.001", frame.data(), 640, 480, 1920), 1);
  ASSERT_EQ(save_preview_load("D:\\SAVEGAME.001", &img), 1);
  // The first preview was 960 wide, so 640 can only come from the second write.
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(img.pixels[0], 0xFF00FF00u);
  save_preview_free(&img);

  EXPECT_EQ(save_preview_delete("D:\\SAVEGAME.001"), 1);
  EXPECT_EQ(save_preview_delete("D:\\SAVEGAME.001"), 0) << "nothing left to remove";
  EXPECT_EQ(save_preview_load("D:\\SAVEGAME.001", &img), 0);
  // Three refusals: a stride one pixel below the width, no pixels, and a path without a file name.
  EXPECT_EQ(save_preview_write("D:\\SAVEGAME.001", frame.data(), 640, 480, 639), 0);
  EXPECT_EQ(save_preview_write("D:\\SAVEGAME.001", nullptr, 640, 480, 640), 0);
  EXPECT_EQ(save_preview_write("D:\\", frame.data(), 640, 480, 640), 0);
}

TEST_F(PreviewFiles, DecodeRefusesDamagedAndOversizedPictures) {
  std::filesystem::create_directory(dir / "previews");
  // 4097 pixels wide: beyond the side allowed without a target size, within the one with it.
  std::vector<uint8_t> wide(4097 * 3, 200);
  ASSERT_NE(stbi_write_png((dir / "previews/SAVEGAME.002.png").c_str(), 4097, 1, 3, wide.data(), 4097 * 3),
            0);
  sp_image img{};
  EXPECT_EQ(save_preview_load("D:\\SAVEGAME.002", &img), 0);
  EXPECT_EQ(img.pixels, nullptr);
  // Fitting 4097x1 into 1000x1000 scales by about 0.244, which would leave the height below one
  // pixel; it is held at 1.
  ASSERT_EQ(sp_image_load("D:\\previews\\SAVEGAME.002.png", 1000, 1000, &img), 1);
  EXPECT_EQ(img.width, 1000);
  EXPECT_EQ(img.height, 1);
  EXPECT_EQ(img.pixels[500], 0xFFC8C8C8u);
  save_preview_free(&img);
  // A host path that the drives do not know is taken as it is.
  ASSERT_EQ(sp_image_load((dir / "previews/SAVEGAME.002.png").c_str(), 5000, 5000, &img), 1);
  // The 5000x5000 box is larger than the picture, which is not enlarged to fill it.
  EXPECT_EQ(img.width, 4097);
  save_preview_free(&img);

  // Truncated and empty files.
  const std::string png = dir.read("previews/SAVEGAME.002.png");
  // Half of a PNG that has just loaded, so the refusal comes from the missing data alone.
  dir.write("previews/SAVEGAME.003.png", png.substr(0, png.size() / 2));
  dir.write("previews/SAVEGAME.004.png", "");
  EXPECT_EQ(save_preview_load("D:\\SAVEGAME.003", &img), 0);
  EXPECT_EQ(save_preview_load("D:\\SAVEGAME.004", &img), 0);
  EXPECT_EQ(sp_image_load("D:\\previews\\SAVEGAME.002.png", 0, 10, &img), 0);
  EXPECT_EQ(img.pixels, nullptr);
}

}  // namespace
