// The stand-in's text scenario booted headless over the fixture tables: its window paints the
// LoadStringA text of its string resource, the TEXT action's text and the caption function's
// first line, in Russian with "language = ru" in the settings file and in English with "en".
// The two frames are written as "standin_text_ru.png" and "standin_text_en.png" into the test
// folder to be looked at.
#include <gtest/gtest.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dvh_temp_folder.h"
#include "lx_boot.h"
#include "lx_log.h"
#include "lx_window.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TextScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::make_unique<TempFolder>("dvh-text-scenario");
    ASSERT_FALSE(temp->path().empty());
    root = temp->path();
    const fs::path version = install_standin(root / "game");
    fs::copy_file(DVH_STANDIN_DIR "/Stream.kva", version / "Stream.kva");
    lx_log_quiet(1);
  }
  void TearDown() override {
    unsetenv("DVH_STANDIN_SCENARIO");
    lx_log_quiet(0);
    temp.reset();
  }
  // Boots with the language in the settings file; the run's log text in *log.
  int boot(const char *language, std::string *log) {
    const fs::path settings = root / (std::string(language) + ".ini"),
                   log_file = root / (std::string(language) + ".log");
    std::ofstream(settings) << "language = " << language << "\n";
    setenv("DVH_STANDIN_SCENARIO", "text", 1);
    lx_log_open(nullptr, log_file.c_str());
    lx_boot_options_t o;
    const std::string g = (root / "game").string(), u = (root / "user").string(), s = settings.string();
    lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, nullptr, 0);
    o.settings_file = s.c_str();
    o.features = 1;
    o.frame_limit = 3;  // each TextOutA to the window presents a frame: the third has every line
    const int status = lx_boot_headless(&o, &result);
    lx_log_close();
    *log = read_all(log_file);
    return status;
  }
  // The presented frame, written as a PNG beside the tests; its RGB bytes.
  std::string frame(const char *name) {
    const fs::path ppm = root / "frame.ppm";
    if (!lx_virtual_dump_ppm(ppm.c_str())) return "";
    const std::string bytes = read_all(ppm);
    const lx_frame_t &f = lx_virtual_state()->last_frame;
    const std::string header = "P6\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
    if (bytes.compare(0, header.size(), header) != 0) return "";
    const std::string rgb = bytes.substr(header.size());
    const std::string png = std::string(DVH_TEST_BINARY_DIR) + "/" + name;
    stbi_write_png(png.c_str(), f.width, f.height, 3, rgb.data(), f.width * 3);
    return rgb;
  }
  // Pixels of the painted text (dark red on the light grey) in the rows of line i.
  int text_pixels(const std::string &rgb, int line) {
    const int width = lx_virtual_state()->last_frame.width, top = 20 + 30 * line;
    int n = 0;
    for (int y = top; y < top + 24; ++y)
      for (int x = 0; x < width; ++x) {
        const auto *p = reinterpret_cast<const uint8_t *>(rgb.data()) + 3 * (y * width + x);
        n += p[0] < 0xB0 && p[1] < 0x80;
      }
    return n;
  }
  std::unique_ptr<TempFolder> temp;
  fs::path root;
  lx_boot_result_t result{};
};

TEST_F(TextScenario, RussianSettingPaintsTheTranslationsAndEnglishTheImagesOwn) {
  std::string ru_log, en_log;
  ASSERT_EQ(boot("ru", &ru_log), LX_BOOT_FRAME_PRESENTED) << result.message << "\n" << ru_log;
  const std::string ru = frame("standin_text_ru.png");
  const uint32_t ru_hash = lx_virtual_state()->last_frame_hash;
  ASSERT_FALSE(ru.empty());
  for (const char *line : {
           "[l10n] language ru: game text ",
           "[l10n] subtitles: 1 English caption blocks translated, 2 without a translation (English kept)",
           "[l10n] subtitle shown translated (ru)",
           "[l10n] tutorial text translated (ru): \"Good.  Try picking up some other items.\"",
       })
    EXPECT_NE(ru_log.find(line), std::string::npos) << line << "\n" << ru_log;
  EXPECT_EQ(ru_log.find("override is missing"), std::string::npos) << ru_log;

  ASSERT_EQ(boot("en", &en_log), LX_BOOT_FRAME_PRESENTED) << result.message << "\n" << en_log;
  const std::string en = frame("standin_text_en.png");
  ASSERT_FALSE(en.empty());
  EXPECT_NE(en_log.find("[l10n] language en: game text, menus and subtitles English (the game's own)"),
            std::string::npos)
      << en_log;
  EXPECT_EQ(en_log.find("translated ("), std::string::npos) << en_log;
  EXPECT_NE(lx_virtual_state()->last_frame_hash, ru_hash);
  // Every line is painted in both, and each differs between the two languages.
  ASSERT_EQ(ru.size(), en.size());
  const int width = lx_virtual_state()->last_frame.width;
  for (int line = 0; line < 3; ++line) {
    SCOPED_TRACE(line);
    EXPECT_GT(text_pixels(ru, line), 40);
    EXPECT_GT(text_pixels(en, line), 40);
    const size_t from = size_t(3 * (20 + 30 * line) * width), length = size_t(3 * 24 * width);
    EXPECT_NE(ru.compare(from, length, en, from, length), 0);
  }
}

}  // namespace
