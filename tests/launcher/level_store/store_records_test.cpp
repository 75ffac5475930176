// The records written into a package folder: pictures converted by index, the runtime map and
// the manifest, an unchanged record left alone, and no write through a link or into a folder
// that is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loading_picture.h"
#include "package_builder.h"
#include "store_records.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

using dvh_test::Tga;

// The stream is a temporary, closed at the end of the statement, so what follows sees the whole
// file.
void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Tells a file left alone from one replaced by another of the same content. It gives 0 on failure,
// and two failures would compare equal, so the file must be known to exist first.
ino_t Inode(const fs::path &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Builds an equal manifest on every call. The ready picture stands second, behind a missing one,
// so its record must be loading1.tga.
PackageManifest Manifest() {
  PackageManifest manifest;
  manifest.package_id = "island";
  manifest.analysis.loading_images = {{"a.scn", "gone.tga", "", "missing"}, {"b.scn", "pics/b.tga", "pics/b.tga", "ready"}};
  return manifest;
}

TEST(StoreRecords, RecordsAreWrittenByIndexAndLeftAloneWhenUnchanged) {
  zel_test::TempDir dir("dvh-records");
  const fs::path package = dir.path() / "island";
  WriteFile(package / "pics/b.tga", Tga());
  // Checks the test picture itself, so that a failure below is not down to a bad input.
  ASSERT_TRUE(IsLoadingPicture(Tga()));
  ASSERT_TRUE(WriteRecords(package, package, Manifest()));
  EXPECT_FALSE(fs::exists(package / ".runtime/loading0.tga"));  // a missing picture keeps its index
  EXPECT_EQ(fs::file_size(package / ".runtime/loading1.tga"), kLoadingPictureBytes);
  EXPECT_TRUE(fs::exists(package / "runtime.map"));
  EXPECT_NE(zel_test::ReadAll((package / "manifest.json").string()).find("island"), std::string::npos);
  // The manifest has just been read, so this is a real inode and not the 0 of a failed lookup.
  const ino_t before = Inode(package / "manifest.json");
  ASSERT_TRUE(WriteRecords(package, package, Manifest()));
  EXPECT_EQ(Inode(package / "manifest.json"), before);
  // Covers the subfolders too: no `.new` file may be left beside a record.
  for (const auto &entry : fs::recursive_directory_iterator(package))
    EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

// A record of exactly the limit's size is read whole; one byte more is not read at all.
TEST(StoreRecords, ReadsStopAtTheirLimit) {
  zel_test::TempDir dir("dvh-records");
  const std::string text(4096, 'r');
  std::ofstream(dir.path() / "manifest.json", std::ios::binary) << text;
  std::string out = "before";
  ASSERT_TRUE(ReadBeneath(dir.path(), "manifest.json", 4096, out));
  EXPECT_EQ(out, text);
  // Set back so that a refused read can be seen to leave the caller's text untouched.
  out = "before";
  EXPECT_FALSE(ReadBeneath(dir.path(), "manifest.json", 4095, out));
  EXPECT_EQ(out, "before");
}

TEST(StoreRecords, NothingIsWrittenThroughALinkOrIntoAFolderThatIsGone) {
  zel_test::TempDir dir("dvh-records");
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  struct Case {
    const char *what;
    // A plain function pointer, so the lambdas capture nothing and work on the two folders passed
    // in.
    void (*arrange)(const fs::path &package, const fs::path &away);
  } cases[] = {
      {"the package folder was removed", [](const fs::path &package, const fs::path &) { fs::remove_all(package); }},
      {"the package folder is a link",
       [](const fs::path &package, const fs::path &away) {
         // The real folder is kept under another name, and the link in its place leads outside;
         // the loop clears both before the next case.
         fs::rename(package, package.parent_path() / "real");
         fs::create_directory_symlink(away, package);
       }},
      {"the records folder is a link",
       [](const fs::path &package, const fs::path &away) {
         // Followed, this link would put the converted picture at outside/loading1.tga, which is
         // looked for below.
         fs::create_directory_symlink(away, package / ".runtime");
       }},
      {"the picture is a link",
       [](const fs::path &package, const fs::path &away) {
         WriteFile(away / "b.tga", Tga());
         fs::remove(package / "pics/b.tga");
         // The link leads to a good picture, so the refusal is about the link and not the content.
         fs::create_symlink(away / "b.tga", package / "pics/b.tga");
       }},
      {"the manifest is a link",
       [](const fs::path &package, const fs::path &away) {
         // The target does not exist: opening the link to create a file would make it outside,
         // where the check below would find it.
         fs::create_symlink(away / "manifest.json", package / "manifest.json");
       }},
      {"the manifest is a named pipe",
       [](const fs::path &package, const fs::path &) {
         // ASSERT returns from this lambda alone, and the loop goes on. Opening a pipe in the
         // ordinary way would wait for a partner that is not there.
         ASSERT_EQ(::mkfifo((package / "manifest.json").c_str(), 0600), 0);
       }},
      {"the runtime map is a named pipe",
       [](const fs::path &package, const fs::path &) {
         ASSERT_EQ(::mkfifo((package / "runtime.map").c_str(), 0600), 0);
       }},
      {"the manifest is a folder",
       [](const fs::path &package, const fs::path &) { fs::create_directories(package / "manifest.json"); }},
  };
  for (const Case &c : cases) {
    const fs::path package = dir.path() / "island";
    // remove_all deletes a link itself and not what it leads to, so the outside folder survives
    // and is emptied separately.
    fs::remove_all(package);
    fs::remove_all(dir.path() / "real");
    for (const auto &entry : fs::directory_iterator(outside)) fs::remove_all(entry.path());
    WriteFile(package / "pics/b.tga", Tga());
    c.arrange(package, outside);
    // What stands in a record's place and is no regular file stays as it is.
    const auto odd = [&] {
      // Ordinary files are passed over, so a record written before the refusal does not count as a
      // difference. symlink_status does not follow links, which lets a link show up as one.
      std::vector<std::pair<std::string, fs::file_type>> seen;
      for (const char *record : {"manifest.json", "runtime.map"}) {
        const fs::file_type type = fs::symlink_status(package / record).type();
        if (type != fs::file_type::not_found && type != fs::file_type::regular) seen.emplace_back(record, type);
      }
      return seen;
    };
    const auto before = odd();
    EXPECT_FALSE(WriteRecords(package, package, Manifest())) << c.what;
    EXPECT_EQ(odd(), before) << c.what;
    EXPECT_FALSE(fs::exists(outside / "manifest.json")) << c.what;
    EXPECT_FALSE(fs::exists(outside / "loading1.tga")) << c.what;
    // Works because `c` is a reference into `cases`; with a copy the addresses would never match.
    if (&c == &cases[0]) {
      EXPECT_FALSE(fs::exists(package)) << "a removed folder is not made again";
    }
  }
}

}  // namespace
