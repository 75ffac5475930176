/*
 * Checks the external.link record of a linked package: its text, the limits that its writer and
 * parser keep, the comparison of two links, and the use the play side makes of the record. Most
 * tests write into a temporary folder and read back, or hand text straight to the parser. One
 * activates a linked package through the dvh_custom_level functions, and the last kills a forked
 * writer repeatedly to see that the record stays whole.
 */
#include "package_link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dvh_custom_level.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so a match with non-empty text also shows that
// the file exists.
std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Write(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PackageLink, WrittenAndReadBack) {
  zel_test::TempDir dir("dvh-link");
  // Only the path is set, so the record is just the head and the path line: empty fields get no
  // line.
  PackageLink plain;
  plain.path = dir.path() / "linked";
  ASSERT_TRUE(WritePackageLink(dir.path(), plain));
  EXPECT_EQ(Read(dir.path() / "external.link"), "dravenholt-link 1\npath " + plain.path.string() + "\n");
  // The temporary beside the record must be gone once the write has succeeded.
  EXPECT_FALSE(fs::exists(dir.path() / "external.link.new"));

  PackageLink full;
  full.path = dir.path() / "linked folder";
  full.scope = {"Levels/One", "x.scn"};
  full.fm = "fms/lost";
  // The leading space has to survive too: one space parts the keyword from its value, and what
  // follows belongs to the name.
  full.name = " My  Level ";
  full.identity = std::string(64, 'a');
  ASSERT_TRUE(WritePackageLink(dir.path(), full));
  PackageLink back;
  // Reading must replace what the target held before.
  back.name = "before";
  ASSERT_TRUE(ReadPackageLink(dir.path(), back));
  EXPECT_EQ(back.path, full.path);
  EXPECT_EQ(back.scope, full.scope);
  EXPECT_EQ(back.fm, full.fm);
  EXPECT_EQ(back.name, " My  Level ") << "inner and trailing spaces kept";
  EXPECT_EQ(back.identity, full.identity);

  PackageLink refused = full;
  // The record keeps one field per line, so a name with a line feed could not be read back as one
  // value.
  refused.name = "two\nlines";
  EXPECT_FALSE(WritePackageLink(dir.path(), refused));
  refused = full;
  // The writer has the same limit of 32 scopes as the parser, so it does not produce a record that
  // would be refused for its number of scopes.
  refused.scope.assign(33, "s");
  EXPECT_FALSE(WritePackageLink(dir.path(), refused));
  refused.scope.assign(32, "s");
  EXPECT_TRUE(WritePackageLink(dir.path(), refused));
  EXPECT_FALSE(WritePackageLink(dir.path() / "missing", full)) << "the package folder is never created";
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(PackageLink, ParseTable) {
  std::string scopes32, scope33;
  // Makes "scope d0" to "scope d31", the most a record may hold; the line added below is the 33rd.
  for (int i = 0; i < 32; ++i) scopes32 += "scope d" + std::to_string(i) + "\n";
  scope33 = scopes32 + "scope d32\n";
  // A later path line replaces an earlier one and the last decides: "path srv" then "path /srv/lv"
  // passes, the reverse fails. One carriage return at a line's end is dropped; one anywhere else
  // refuses the whole record.
  const struct {
    const char *what;
    std::string text;
    // Unknown keywords are skipped, and keywords are case-sensitive, so "PATH /no" does not touch
    // the path. An empty path line is passed over as well, but an empty scope or fm refuses the
    // record.
    bool ok;
    std::size_t scopes;
    // Compared after parsing, which turns backslashes into slashes: "x\y" is expected as "x/y".
    const char *fm;
  } cases[] = {
      {"plain", "dravenholt-link 1\npath /srv/lv\n", true, 0, ""},
      {"CRLF", "dravenholt-link 1\r\npath /srv/lv\r\nscope a/b\r\nfm x\\y\r\n", true, 1, "x/y"},
      {"a carriage return inside the path", "dravenholt-link 1\npath /srv\r/lv\n", false, 0, ""},
      {"two carriage returns ending a line", "dravenholt-link 1\npath /srv/lv\r\r\n", false, 0, ""},
      {"a carriage return in the name", "dravenholt-link 1\npath /srv/lv\nname a\rb\n", false, 0, ""},
      {"a carriage return in the head", "dravenholt-link 1\r\r\npath /srv/lv\n", false, 0, ""},
      {"no final line feed", "dravenholt-link 1\npath /srv/lv", true, 0, ""},
      {"relative path", "dravenholt-link 1\npath srv/lv\n", false, 0, ""},
      {"relative then absolute", "dravenholt-link 1\npath srv\npath /srv/lv\n", true, 0, ""},
      {"absolute then relative", "dravenholt-link 1\npath /srv/lv\npath srv\n", false, 0, ""},
      {"empty path ignored", "dravenholt-link 1\npath /srv/lv\npath \n", true, 0, ""},
      {"32 scopes", "dravenholt-link 1\npath /srv/lv\n" + scopes32, true, 32, ""},
      {"33 scopes", "dravenholt-link 1\npath /srv/lv\n" + scope33, false, 0, ""},
      {"scope climbs out", "dravenholt-link 1\npath /srv/lv\nscope ../b\n", false, 0, ""},
      {"scope with a drive", "dravenholt-link 1\npath /srv/lv\nscope c:x\n", false, 0, ""},
      {"empty scope", "dravenholt-link 1\npath /srv/lv\nscope \n", false, 0, ""},
      {"empty fm", "dravenholt-link 1\npath /srv/lv\nfm \n", false, 0, ""},
      {"unknown keywords ignored", "dravenholt-link 1\npath /srv/lv\nlabel x\nPATH /no\n\n", true, 0, ""},
      {"other head", "dravenholt-link 2\npath /srv/lv\n", false, 0, ""},
      {"empty first line", "\ndravenholt-link 1\npath /srv/lv\n", false, 0, ""},
      {"empty text", "", false, 0, ""},
  };
  for (const auto &c : cases) {
    PackageLink link;
    // Tells the two outcomes apart: no accepted row has a name line, so success must clear this
    // value, while a refusal must leave it.
    link.name = "kept";
    EXPECT_EQ(ParsePackageLink(c.text, link), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(link.path, fs::path("/srv/lv")) << c.what;
      EXPECT_EQ(link.scope.size(), c.scopes) << c.what;
      EXPECT_EQ(link.fm, c.fm) << c.what;
      EXPECT_EQ(link.name, "") << c.what;
    } else {
      EXPECT_EQ(link.name, "kept") << c.what << ": a refused record leaves the record alone";
    }
  }
  PackageLink identity;
  // Neither a malformed identity nor one without a value refuses the record; the field just stays
  // empty.
  ASSERT_TRUE(ParsePackageLink("dravenholt-link 1\npath /a\nidentity x\nidentity\n", identity));
  EXPECT_EQ(identity.identity, "");
}

TEST(PackageLink, SizeLimitAndLinksAreRefused) {
  zel_test::TempDir dir("dvh-link");
  const std::string head = "dravenholt-link 1\npath /srv/lv\nname ";
  // Head, letters and the closing line feed add up to 65536 bytes, the - 1 making room for the
  // line feed. The second file omits it and comes to 65537.
  Write(dir.path() / "external.link", head + std::string(65536 - head.size() - 1, 'n') + "\n");
  PackageLink link;
  EXPECT_TRUE(ReadPackageLink(dir.path(), link)) << "exactly 64 KiB";
  Write(dir.path() / "external.link", head + std::string(65536 - head.size(), 'n') + "\n");
  EXPECT_FALSE(ReadPackageLink(dir.path(), link)) << "one byte more";

  zel_test::TempDir other("dvh-link-other");
  Write(other.path() / "real.link", "dravenholt-link 1\npath /srv/lv\n");
  // The plain file has to go first, because create_symlink fails on a name that exists.
  fs::remove(dir.path() / "external.link");
  fs::create_symlink(other.path() / "real.link", dir.path() / "external.link");
  EXPECT_FALSE(ReadPackageLink(dir.path(), link)) << "not read through a link";
  PackageLink write;
  write.path = "/srv/new";
  EXPECT_FALSE(WritePackageLink(dir.path(), write)) << "not written through a link";
  // A false result alone would not show that the target was left untouched, so its text is
  // compared as well.
  EXPECT_EQ(Read(other.path() / "real.link"), "dravenholt-link 1\npath /srv/lv\n");
  fs::create_symlink(other.path(), dir.path() / "linked-package");
  EXPECT_FALSE(WritePackageLink(dir.path() / "linked-package", write)) << "a linked package folder";
  EXPECT_FALSE(fs::exists(other.path() / "external.link"));
}

TEST(PackageLink, SameLinkAvailableAndGamePaths) {
  zel_test::TempDir dir("dvh-link");
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  auto make = [](fs::path path, std::vector<std::string> scope, std::string fm, std::string name) {
    PackageLink link;
    link.path = std::move(path);
    link.scope = std::move(scope);
    link.fm = std::move(fm);
    link.name = std::move(name);
    return link;
  };
  // Paths that do not exist can still be compared, and a trailing slash makes no difference.
  EXPECT_TRUE(SameLink(make("/no/such/x", {}, "", ""), make("/no/such/x/", {}, "", "")));
  // Scopes compare as sets without regard to case: {"S/x", "t", "t"} and {"T", "s/X"} both come
  // down to s/x and t. The fm ignores case too, "a/." is the same folder as "a", and the name
  // plays no part.
  EXPECT_TRUE(SameLink(make(dir.path() / "a", {"S/x", "t", "t"}, "FM", "one"),
                       make(dir.path() / "a" / ".", {"T", "s/X"}, "fm", "two")));
  EXPECT_FALSE(SameLink(make(dir.path() / "a", {}, "", ""), make(dir.path() / "b", {}, "", "")));
  EXPECT_FALSE(SameLink(make(dir.path() / "a", {"s"}, "", ""), make(dir.path() / "a", {"s", "u"}, "", "")));
  EXPECT_FALSE(SameLink(make(dir.path() / "a", {}, "f1", ""), make(dir.path() / "a", {}, "f2", "")));

  Write(dir.path() / "file", "x");
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "to-a");
  EXPECT_TRUE(LinkAvailable(make(dir.path() / "a", {}, "", "")));
  // Only a real folder is available: an empty path, a missing one, a file and a link to a folder
  // all fail.
  for (const fs::path &path : {fs::path(), dir.path() / "none", dir.path() / "file", dir.path() / "to-a"}) {
    EXPECT_FALSE(LinkAvailable(make(path, {}, "", ""))) << path;
  }
  // symlink_status describes the link itself; status would follow it and report the folder behind
  // it.
  EXPECT_TRUE(IsReparsePoint(dir.path() / "to-a", fs::symlink_status(dir.path() / "to-a")));
  EXPECT_FALSE(IsReparsePoint(dir.path() / "a", fs::symlink_status(dir.path() / "a")));

  // The longest path accepted is 1023 bytes: the slash and 1022 letters pass, one letter more
  // fails.
  EXPECT_TRUE(GameCanOpen("/" + std::string(1022, 'p')));
  EXPECT_FALSE(GameCanOpen("/" + std::string(1023, 'p')));
}

// The play side reads what this writer writes: the linked folder and its scope.
TEST(PackageLink, ThePlaySideReadsTheRecord) {
  zel_test::TempDir user("dvh-link-user");
  zel_test::TempDir linked("dvh-link-linked");
  fs::create_directories(linked.path() / "pack");
  Write(linked.path() / "pack" / "a.scn", std::string(64, 's'));
  Write(linked.path() / "pack" / "a.grf", "world");
  Write(linked.path() / "outside.scn", std::string(64, 's'));
  // The play side gets the user folder and a package name, and looks for the record in
  // custom_levels under that name.
  const fs::path package = user.path() / "custom_levels" / "linked-pack";
  fs::create_directories(package);
  PackageLink link;
  link.path = linked.path();
  link.scope = {"pack"};
  link.name = "Linked Pack";
  ASSERT_TRUE(WritePackageLink(package, link));

  dvh_custom_level_request_t request{};
  std::snprintf(request.package, sizeof request.package, "%s", "linked-pack");
  // The scene is named relative to the linked folder, not to the scope, hence the leading "pack/".
  std::snprintf(request.scene, sizeof request.scene, "%s", "pack/a.scn");
  char message[256] = {};
  ASSERT_EQ(dvh_custom_level_activate(user.path().c_str(), &request, message, sizeof message), 1) << message;
  EXPECT_EQ(dvh_custom_level_linked(), 1);
  // Level files come from the linked folder, while the records stay in the package folder that
  // holds the link.
  EXPECT_EQ(std::string(dvh_custom_level_dir()), linked.path().string());
  EXPECT_EQ(std::string(dvh_custom_level_records_dir()), package.string());
  ASSERT_EQ(dvh_custom_level_scene_count(), 1) << "the scene outside the scope is not the package's";
  EXPECT_EQ(std::string(dvh_custom_level_scene_file_at(0)), "pack/a.scn");
  dvh_custom_level_deactivate();
  // This file does exist in the linked folder; it is refused because the scope leaves it out.
  std::snprintf(request.scene, sizeof request.scene, "%s", "outside.scn");
  EXPECT_EQ(dvh_custom_level_activate(user.path().c_str(), &request, message, sizeof message), 0);
  EXPECT_NE(std::string(message).find("no such scene"), std::string::npos) << message;
}

// A writer killed at any moment leaves the old record or the new one, never a part of either.
TEST(PackageLink, AKilledWriterLeavesOneWholeRecord) {
  zel_test::TempDir dir("dvh-link-kill");
  PackageLink old_link, new_link;
  old_link.path = "/srv/old";
  new_link.path = "/srv/new";
  // The long name makes the new record much larger than the old, so a partly written one would
  // match neither text. It still fits the 64 KiB limit.
  new_link.name = std::string(30000, 'n');
  ASSERT_TRUE(WritePackageLink(dir.path(), old_link));
  const std::string old_text = PackageLinkText(old_link), new_text = PackageLinkText(new_link);

  // The writer's own time, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(WritePackageLink(dir.path(), i % 2 ? old_link : new_link));
  const auto each = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 20;
  // The first child has to start from the old record, so that a kill before its first rename
  // leaves the old text.
  ASSERT_TRUE(WritePackageLink(dir.path(), old_link));

  bool saw_old = false, saw_new = false;
  for (int attempt = 0; attempt < 60; ++attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot run on into the parent's part of the test;
      // the kill ends it.
      for (;;) {
        WritePackageLink(dir.path(), new_link);
        WritePackageLink(dir.path(), old_link);
      }
    }
    // The delay grows in quarters of one write's mean time, from 0 to 2.75 writes, plus 50
    // microseconds. At 400 microseconds a write, attempt 0 waits 50, attempt 5 waits 550 and
    // attempt 11 waits 1150; then the sweep starts again, five times in 60 attempts.
    usleep(static_cast<useconds_t>(each.count() * (attempt % 12) / 4 + 50));
    kill(child, SIGKILL);
    int status = 0;
    // Reaping the child before reading ensures that no write is still under way.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that crashed or exited by itself would say nothing about kills, so the signal must
    // be the one sent.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string text = Read(dir.path() / "external.link");
    ASSERT_TRUE(text == old_text || text == new_text) << "a record of " << text.size() << " bytes";
    saw_old = saw_old || text == old_text;
    saw_new = saw_new || text == new_text;
    PackageLink read;
    // A temporary that the killed writer left behind must not hinder reading the record.
    EXPECT_TRUE(ReadPackageLink(dir.path(), read));
  }
  // Both texts must have turned up; if each kill had left the same record, the loop would not have
  // tested the change from one to the other.
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new) << "the kills crossed the rename";
}

}  // namespace
