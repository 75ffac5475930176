// The demo launcher in a real SDL window: pictures taken with SDL's offscreen driver and
// software renderer, and one run of the demo program in the X display the tests run in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_host.h"
#include "temp_files.h"

// POSIX has the program declare this itself; RunProgram reads it to pass the test's own
// environment on to the child.
extern char **environ;

namespace {

struct Picture {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
  // Rows lie top to bottom, four bytes a pixel. With a width of 1100, (910, 690) starts at byte
  // (690 * 1100 + 910) * 4 = 3039640. The cast makes the whole product std::size_t. Nothing checks
  // the range, and the pointer is valid only while this Picture's vector lives unchanged.
  const std::uint8_t *At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// RunDemo writes through pointers into the local picture, so it must be finished with them before
// the return. The checks are EXPECT_ because ASSERT_ needs a void function: a failed run is
// recorded and a picture still comes back.
Picture Take(zel_demo::DemoOptions o) {
  Picture p;
  o.video_driver = "offscreen";
  o.renderer = "software";
  // A count the caller set is kept; zero or less becomes 3.
  o.frames = o.frames > 0 ? o.frames : 3;
  o.pixels = &p.rgba;
  o.pixels_width = &p.width;
  o.pixels_height = &p.height;
  const zel_demo::DemoResult r = zel_demo::RunDemo(o);
  EXPECT_EQ(r.code, 0) << r.error;
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.driver, "offscreen");
  return p;
}

::testing::AssertionResult Near(const std::uint8_t *px, int r, int g, int b, int tolerance) {
  // The bytes widen to int, so a difference may go negative before std::abs. Each channel must
  // pass by itself, and alpha is not compared: with tolerance 3, a red of 139 accepts 136 to 142.
  if (std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance &&
      std::abs(px[2] - b) <= tolerance)
    return ::testing::AssertionSuccess();
  // Without the int casts the stream would print the bytes as characters.
  return ::testing::AssertionFailure() << "pixel (" << int(px[0]) << ", " << int(px[1]) << ", " << int(px[2])
                                       << ") is not near (" << r << ", " << g << ", " << b << ")";
}

// An unweighted sum from 0 to 765, good for comparing two pixels; the midnight action colour gives
// 139 + 213 + 80 = 432.
int Brightness(const std::uint8_t *px) {
  return px[0] + px[1] + px[2];
}

// 1100 x 720: the Play button spans x 896 to 1086 around y 690; the selected sidebar row
// spans x 20 to 176 and y 117 to 158.
constexpr int kPlayX = 910, kPlayY = 690;
constexpr int kRowX = 165, kRowY = 125;

TEST(ZelDemoPictures, ThemeColoursWhereThePlayerLooks) {
  struct Case {
    const char *theme;
    int r, g, b;     // the theme's action colour
    int sr, sg, sb;  // and its surface colour
  };
  for (Case c : {Case{"midnight", 139, 213, 80, 14, 21, 42}, Case{"ocean", 255, 201, 61, 18, 43, 82},
                 Case{"ember", 232, 77, 61, 25, 21, 22}}) {
    zel_demo::DemoOptions o;
    o.theme = c.theme;
    const Picture p = Take(o);
    // The sample points hold for this size alone, so a mismatch ends the test before any pixel is
    // read.
    ASSERT_EQ(p.width, 1100);
    ASSERT_EQ(p.height, 720);
    EXPECT_TRUE(Near(p.At(kPlayX, kPlayY), c.r, c.g, c.b, 3)) << c.theme << " Play button";
    EXPECT_TRUE(Near(p.At(kRowX, kRowY), c.r, c.g, c.b, 3)) << c.theme << " selected row";
    EXPECT_TRUE(Near(p.At(600, 600), c.sr, c.sg, c.sb, 3)) << c.theme << " page panel";
  }
}

TEST(ZelDemoPictures, PromptDimsTheLauncherBehindIt) {
  zel_demo::DemoOptions plain;
  const Picture before = Take(plain);
  zel_demo::DemoOptions o;
  o.prompt = true;
  o.frames = 12;  // the dimming behind the modal is full after ten frames of a sixtieth of a second
  const Picture with_prompt = Take(o);
  const int lit = Brightness(before.At(kPlayX, kPlayY));
  const int dimmed = Brightness(with_prompt.At(kPlayX, kPlayY));
  // Multiplying first matters in integers, since 6 / 10 alone would be 0. A lit sum of 432 gives a
  // limit of 259.
  EXPECT_LT(dimmed, lit * 6 / 10) << "dimmed " << dimmed << ", lit " << lit;
  // The prompt itself stands in the middle in the surface colour with its warn border.
  EXPECT_GT(Brightness(with_prompt.At(550, 360)), Brightness(before.At(550, 360)) / 2);
}

TEST(ZelDemoPictures, LargerFontScaleGrowsTheChrome) {
  zel_demo::DemoOptions o;
  o.font_scale = 1.25f;
  const Picture p = Take(o);
  // Play is 190 x 42 units: at s 1.25 its left edge is 1086 - 237.5, its middle at y 682.5.
  EXPECT_TRUE(Near(p.At(866, 682), 139, 213, 80, 3));
  // At scale 1.25 the button is 52.5 high and its top is near y 656, so y 620 lies above it. In a
  // negative check the wide tolerance is the stricter choice: even a faint likeness to the action
  // colour fails.
  EXPECT_FALSE(Near(p.At(860, 620), 139, 213, 80, 40)) << "above the button";
}

// Pixels of the sponsor pink along the footer's middle line.
int PinkPixels(const Picture &p) {
  int n = 0;
  const int y = p.height - 30;
  // The whole width is scanned, so the count does not depend on where the button sits. Near
  // converts to bool here and its message is dropped.
  for (int x = 0; x < p.width; ++x)
    if (Near(p.At(x, y), 201, 46, 128, 6)) ++n;
  return n;
}

TEST(ZelDemoPictures, SponsorButtonOnlyWhereItFitsBesideTheNotes) {
  zel_demo::DemoOptions wide;
  wide.width = 1500;
  const Picture room = Take(wide);
  EXPECT_GT(PinkPixels(room), 40) << "a wide window has room for the sponsor button";
  zel_demo::DemoOptions narrow;
  const Picture crowded = Take(narrow);
  EXPECT_EQ(PinkPixels(crowded), 0) << "it would overlap the notes at 1100 pixels";
}

// Pixels of the "Enter" key box's fill just under its top edge, where no text reaches.
int KeyBoxPixels(const Picture &p) {
  int n = 0;
  // In a 720 high window this is y 679, eleven pixels above the footer's middle line.
  const int y = p.height - 30 - 11;
  // Thirty pixels are compared with x 5 on the same row, which stands for the bare footer. The
  // callers want more than 20 of the 30, or none.
  for (int x = 20; x < 50; ++x)
    if (Brightness(p.At(x, y)) > Brightness(p.At(5, y)) + 20) ++n;
  return n;
}

TEST(ZelDemoPictures, StatusTooWideForItsPlaceHidesTheKeyHints) {
  zel_demo::DemoOptions plain;
  EXPECT_GT(KeyBoxPixels(Take(plain)), 20) << "the key box is drawn";
  zel_demo::DemoOptions fits;
  fits.status = "Settings saved.";
  EXPECT_GT(KeyBoxPixels(Take(fits)), 20) << "a short status sits beside the hints";
  zel_demo::DemoOptions wide;
  wide.status =
      "The settings could not be written because the folder that holds them is full or "
      "read-only; free some room and try again.";
  EXPECT_EQ(KeyBoxPixels(Take(wide)), 0) << "a wide status starts at the footer's left edge alone";
}

TEST(ZelDemoPictures, RefusingPlayCheckGreysThePlayButtonAndMarksThePage) {
  zel_demo::DemoOptions o;
  o.settings = {{"demo_block_play", "on"}};
  const Picture p = Take(o);
  EXPECT_TRUE(Near(p.At(kPlayX, kPlayY), 23, 33, 63, 3)) << "the control colour, no action colour";
  // x 894 is two pixels left of the button's edge at 896.
  EXPECT_FALSE(Near(p.At(kPlayX - 16, kPlayY), 139, 213, 80, 60)) << "and no glow beside it";
  // The Play page's attention dot in the selected row's ink: the sidebar is 168 wide at 1100,
  // its rows 156, the dot 18 units before their end.
  EXPECT_TRUE(Near(p.At(158, 137), 9, 23, 8, 12)) << "attention dot";
  // The dot's place is 20 + 156 - 18 = 158. The same pixel without the setting shows the plain row
  // colour, which ties the dot to the refusal. The temporary picture lives until the full
  // expression ends, so the pointer from At holds while Near reads it.
  EXPECT_TRUE(Near(Take(zel_demo::DemoOptions{}).At(158, 137), 139, 213, 80, 3)) << "no dot";
}

TEST(ZelDemoPictures, ScreenshotIsAPngOfTheWindow) {
  const zel_test::TempDir temp("zel-demo");
  const std::filesystem::path &dir = temp.path();
  zel_demo::DemoOptions o;
  o.video_driver = "offscreen";
  o.renderer = "software";
  o.frames = 2;
  o.width = 800;
  o.height = 600;
  o.page = 4;
  o.screenshot = (dir / "about.png").string();
  const zel_demo::DemoResult r = zel_demo::RunDemo(o);
  EXPECT_EQ(r.code, 0) << r.error;
  std::ifstream in(o.screenshot, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The height field read below ends at byte 23, so shorter output must stop the test here.
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // PNG stores numbers with the high byte first. Plain char may be signed, so each byte is made
  // unsigned before widening; 800 is stored as 00 00 03 20, or 3 * 256 + 32.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
  };
  // The signature takes 8 bytes, then the first chunk's length and type take 4 each, which puts
  // the width at 16 and the height at 20.
  EXPECT_EQ(be32(16), 800u);
  EXPECT_EQ(be32(20), 600u);
  std::size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u) << "no temporary file is left beside the picture";
}

TEST(ZelDemoPictures, UnwritableScreenshotIsAnErrorNotACrash) {
  zel_demo::DemoOptions o;
  o.video_driver = "offscreen";
  o.renderer = "software";
  o.frames = 1;
  o.screenshot = "/nonexistent-folder/shot.png";
  const zel_demo::DemoResult r = zel_demo::RunDemo(o);
  // The parent folder does not exist, so the write must fail; the check is on the reported text,
  // not on the code.
  EXPECT_NE(r.error.find("could not write the screenshot"), std::string::npos) << r.error;
}

// Runs the demo program with extra environment entries; its exit status, its output in `out`.
int RunProgram(const std::vector<std::string> &args, const std::vector<std::string> &env,
               const std::filesystem::path &out) {
  std::vector<char *> argv;
  std::string program = ZEL_DEMO_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> a = args;
  // Pointers are taken once the vector is complete, because growth could move the strings and
  // leave earlier pointers dangling.
  for (std::string &s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> e = env;
  // The caller's entries come first and duplicates stay, so a lookup that takes the first match
  // finds the caller's value.
  for (char **p = environ; *p; ++p) e.emplace_back(*p);
  std::vector<char *> envp;
  for (std::string &s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 alone is redirected; the child's error stream stays that of the test.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly, and there is no child to wait for in that case.
  if (rc != 0) return -1;
  int status = 0;
  // A child ended by a signal also gives -1, which no real exit status from 0 to 255 can equal.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ZelDemoWindow, RealWindowUnderTheDisplayPlaysByAutoplay) {
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: the test command runs this under Xvfb";
  const zel_test::TempDir temp("zel-demo-window");
  const std::filesystem::path &dir = temp.path();
  const std::filesystem::path shot = dir / "window.png";
  // The picture is asked for at frame 4, ahead of the autoplay value of 6 that the output's frame
  // count is checked against.
  const int status = RunProgram({"--size", "900x600", "--shot-frame", "4", "--screenshot", shot.string()},
                                {"ZEL_LAUNCHER_AUTOPLAY=6", "SDL_VIDEO_DRIVER=x11"}, dir / "out.txt");
  std::ifstream in(dir / "out.txt");
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 10) << "Play accepted by autoplay; output: " << out;
  EXPECT_NE(out.find("driver x11"), std::string::npos) << out;
  EXPECT_NE(out.find("frames 6"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

}  // namespace
