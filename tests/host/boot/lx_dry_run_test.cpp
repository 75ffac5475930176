// The dry run over a game folder holding a small guest image.
#include "lx_dry_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "dvh_temp_folder.h"
#include "hle_binding.h"
#include "lx_log.h"
#include "pe_builder.h"

namespace {

namespace fs = std::filesystem;
using pe_test::PeBuilder;

class DryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::make_unique<TempFolder>("dvh-dry-run");
    ASSERT_FALSE(temp->path().empty());
    root = temp->path();
    fs::create_directories(root / "game");
    lx_log_quiet(1);
  }
  void TearDown() override {
    lx_log_close();
    lx_log_quiet(0);
    temp.reset();
  }
  void write_image(const fs::path &path, const PeBuilder &b) {
    fs::create_directories(path.parent_path());
    const std::vector<uint8_t> bytes = b.build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Runs the dry run with a fresh log and returns the exit code; the log text goes to *log.
  int dry_run(const char *version, int run, std::string *log) {
    const fs::path file = root / ("run" + std::to_string(++runs) + ".log");
    EXPECT_EQ(lx_log_open(nullptr, file.c_str()), 1);
    const int code = lx_dry_run((root / "game").c_str(), version, run);
    lx_log_close();
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    *log = text.str();
    return code;
  }
  static PeBuilder game_image() {
    PeBuilder b;
    b.add_section(".text", 0x1000, 0x1000);
    // Exports with a host function (Sleep), a C runtime data cell (_iob) and names that no
    // emulated DLL has, so the counts hold however much of the DLLs is written.
    b.add_imports(0x2000, {{"KERNEL32.dll", {{"Sleep"}, {"GetVersionExA"}}},
                           {"MSVCRT.dll", {{"_iob"}, {"_no_such_export"}}},
                           {"USER32.dll", {{"DialogBoxParamA"}}},
                           {"MSVCIRT.dll", {{"??0ios@@IAE@XZ"}}}});
    return b;
  }

  std::unique_ptr<TempFolder> temp;
  fs::path root;
  int runs = 0;
};

TEST_F(DryRun, ReportsTheImportTablePerDll) {
  write_image(root / "game" / "guest.img", game_image());
  std::string log;
  EXPECT_EQ(dry_run("en-116", 0, &log), 3) << log;
  for (const char *line :
       {"guest image 0x00400000-0x00403000, entry 0x00401000",
        "  kernel32.dll     2 imports:   1 implemented,   1 missing",
        "  msvcrt.dll       2 imports:   1 implemented,   1 missing",
        "  user32.dll       1 imports:   0 implemented,   1 missing",
        "  msvcirt.dll      1 imports:   0 implemented,   1 missing", "2 of 6 imports implemented",
        "dry run complete: 4 imports have no Linux HLE yet, so the guest cannot run"})
    EXPECT_NE(log.find(line), std::string::npos) << "missing line: " << line << "\n" << log;
}

TEST_F(DryRun, ExitCodes) {
  std::string log;
  EXPECT_EQ(dry_run("en-116", 0, &log), 1) << "no image";
  EXPECT_NE(log.find("no guest image for en-116 under"), std::string::npos) << log;

  std::ofstream(root / "game" / "guest.img") << "not a PE image";
  EXPECT_EQ(dry_run("en-116", 0, &log), 1);
  EXPECT_NE(log.find("cannot map"), std::string::npos) << log;
  EXPECT_NE(log.find("not an MZ file"), std::string::npos) << log;

  PeBuilder no_imports;
  no_imports.add_section(".text", 0x1000, 0x1000);
  write_image(root / "game" / "guest.img", no_imports);
  EXPECT_EQ(dry_run("en-116", 0, &log), 0) << log;
  EXPECT_NE(log.find("dry run complete: every import is bound, the guest can run"), std::string::npos) << log;

  write_image(root / "game" / "guest.img", game_image());
  EXPECT_EQ(dry_run("en-116", 1, &log), 4);
  EXPECT_NE(log.find("--run needs the lifted guest"), std::string::npos) << log;
  // The stop before running gives the guest's address space back: the image maps again.
  EXPECT_EQ(dry_run("en-116", 0, &log), 3) << log;
}

TEST_F(DryRun, TheExecutableServesAsADevelopmentInputAndTheVersionFolderComesFirst) {
  write_image(root / "game" / "dravholt.exe", game_image());
  std::string log;
  EXPECT_EQ(dry_run("en-116", 0, &log), 3);
  EXPECT_NE(log.find("using dravholt.exe as a development input"), std::string::npos) << log;

  // An installed edition's own image wins over the root's.
  PeBuilder no_imports;
  no_imports.add_section(".text", 0x1000, 0x1000);
  write_image(root / "game" / "versions" / "en-116" / "guest.img", no_imports);
  EXPECT_EQ(dry_run("en-116", 0, &log), 0) << log;
}

}  // namespace
