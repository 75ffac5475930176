// The build stamp generator, run on a small source tree of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

class BuildStamp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dvh-stamp-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    fs::create_directories(dir / "src/host/runtime");
    std::ofstream(dir / "src/a.cpp") << "int a;\n";
    std::ofstream(dir / "src/host/runtime/lx_contract.h") << "#define LX_CONTRACT_SCHEMA 7u\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Runs the generator on the folder (without git unless `with_git`), writing the stamp to `out`
  // (a folder beside the tree by default), and returns the stamp's text.
  std::string stamp(const fs::path &out_path = {}, bool with_git = false) const {
    const fs::path out = out_path.empty() ? fs::path(dir.string() + "-stamp.cpp") : out_path;
    const std::string command = std::string(with_git ? "" : "env PATH=/nonexistent ") + "'" DVH_CMAKE "' -DSOURCE_DIR='" +
                                dir.string() + "' -DOUTPUT='" + out.string() + "' -P '" DVH_STAMP_SCRIPT "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "<failed>";
    std::ifstream in(out);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (out_path.empty()) fs::remove(out);
    return text;
  }
  void write(const fs::path &relative, const std::string &text) const {
    fs::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative) << text;
  }
  static std::string fingerprint(const std::string &text) {
    std::smatch m;
    return std::regex_search(text, m,
                             std::regex("source_fingerprint\\(void\\) \\{ return \"([0-9a-f]{64})\""))
               ? m.str(1)
               : "<none>";
  }
  fs::path dir;
};

TEST_F(BuildStamp, OutsideARepositoryTheCommitIsUnknown) {
  const std::string text = stamp();
  EXPECT_NE(text.find("lx_build_git_commit(void) { return \"unknown\"; }"), std::string::npos) << text;
  EXPECT_NE(text.find("lx_build_git_dirty(void) { return 0; }"), std::string::npos) << text;
  EXPECT_NE(text.find("lx_build_contract_schema(void) { return 7; }"), std::string::npos) << text;
}

TEST_F(BuildStamp, FingerprintFollowsTheSources) {
  const std::string first = fingerprint(stamp());
  ASSERT_NE(first, "<none>");
  EXPECT_EQ(fingerprint(stamp()), first) << "the same sources give the same fingerprint";
  std::string last = first;
  // Each step changes the tree; `counts` tells whether the fingerprint must follow it.
  const struct {
    const char *path, *text;
    bool counts;
  } steps[] = {
      {"src/a.cpp", "int a = 1;\n", true},
      {"src/b.h", "", true},  // a new source file
      {"src/common/render/shaders/ui.frag", "void main() {}\n", true},
      {"src/common/text/tables/en.interface.txt", "Play\n", true},
      {"launcher/app/page.cpp", "int page;\n", true},
      {"cmake/squirrel/0001-fix.patch", "--- a\n", true},
      {"CMakeLists.txt", "project(p)\n", true},
      {"CMakeLists.txt", "project(q)\n", true},
      {"notes.txt", "not a source", false},
      {"tests/CMakeLists.txt", "add_subdirectory(x)\n", false},
      {"tests/x/CMakeLists.txt", "add_test(x)\n", false},
      {"tools/CMakeLists.txt", "", false},
  };
  for (const auto &step : steps) {
    write(step.path, step.text);
    const std::string now = fingerprint(stamp());
    if (step.counts) {
      EXPECT_NE(now, last) << step.path << " is a source";
    } else {
      EXPECT_EQ(now, last) << step.path << " is outside the sources";
    }
    last = now;
  }
}

// A build folder inside the tree, with the stamp itself written there, leaves the fingerprint as
// it is beside the tree: nothing a configure or a build writes is taken, not even its copies of
// CMakeLists.txt files, and wherever the folder is. A folder that only shares its name's start
// with a build folder is still sources.
TEST_F(BuildStamp, BuildFoldersInsideTheTreeAreNotTaken) {
  write("CMakeLists.txt", "project(p)\n");
  write("src/CMakeLists.txt", "add_subdirectory(host)\n");
  const std::string outside = fingerprint(stamp());
  ASSERT_NE(outside, "<none>");

  write("build/CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n");
  write("build/squirrel-patched/squirrel/CMakeLists.txt", "add_library(squirrel)\n");
  write("build/src/common/text/lx_translation_files.cpp", "int tables;\n");
  write("build/src/host/CMakeFiles/dvh.dir/flags.cmake", "set(flags)\n");
  write("src/gen/CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=Debug\n");
  write("src/gen/copy/CMakeLists.txt", "add_library(copy)\n");
  write("src/gen/host/entry/lx_build_stamp.cpp", "int stamp;\n");
  write("launcher/out/CMakeCache.txt", "");
  write("launcher/out/app/moc.cpp", "int moc;\n");
  EXPECT_EQ(fingerprint(stamp(dir / "build/src/host/entry/lx_build_stamp.cpp")), outside);
  EXPECT_EQ(fingerprint(stamp(dir / "src/gen/host/entry/lx_build_stamp.cpp")), outside);
  EXPECT_EQ(fingerprint(stamp()), outside);

  write("src/gen2/x.cpp", "int x;\n");
  const std::string with_gen2 = fingerprint(stamp());
  EXPECT_NE(with_gen2, outside) << "src/gen2 is not the build folder src/gen";

  // A CMakeCache.txt left beside a source folder's CMakeLists.txt hides none of its files.
  write("src/host/CMakeLists.txt", "add_library(host)\n");
  write("src/host/CMakeCache.txt", "");
  const std::string with_cache = fingerprint(stamp());
  write("src/host/entry.cpp", "int entry;\n");
  EXPECT_NE(fingerprint(stamp()), with_cache) << "src/host's sources still count";
}

// In a git work tree the sources are the tracked files: what an editor or a merge leaves beside
// them does not count, and a CMakeCache.txt left in a source folder hides none of its files.
TEST_F(BuildStamp, WithGitTheTrackedFilesCount) {
  const std::string git = "env GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C '" + dir.string() + "' ";
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  write("CMakeLists.txt", "project(p)\n");
  write("src/host/entry/lx_entry.cpp", "int entry;\n");
  write("launcher/app/page.cpp", "int page;\n");
  ASSERT_EQ(std::system((git + "init -q && " + git + "add -A && " + git +
                         "-c user.name=t -c user.email=t@example.invalid commit -qm t")
                            .c_str()),
            0);
  const std::string clean = fingerprint(stamp({}, true));
  ASSERT_NE(clean, "<none>");
  EXPECT_NE(stamp({}, true).find("lx_build_git_dirty(void) { return 0; }"), std::string::npos);

  // Left beside the sources, untracked: none counts with git; without it they are sources.
  write("src/a.cpp.orig", "int a = 0;\n");
  write("src/host/entry/.lx_entry.cpp.swp", "swap");
  write("launcher/app/page.cpp~", "int page;\n");
  write("src/host/entry/CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=Debug\n");
  write("build/CMakeCache.txt", "");
  write("build/src/host/entry/lx_build_stamp.cpp", "int stamp;\n");
  const std::string beside = fingerprint(stamp({}, true));
  EXPECT_EQ(beside, clean) << "untracked files are not sources";
  EXPECT_EQ(fingerprint(stamp(dir / "build/src/host/entry/lx_build_stamp.cpp", true)), clean);
  EXPECT_NE(fingerprint(stamp()), clean) << "without git every file there is a source";

  // The tracked files beside that CMakeCache.txt still count, as they stand on disk.
  write("src/host/entry/lx_entry.cpp", "int entry = 1;\n");
  EXPECT_NE(fingerprint(stamp({}, true)), beside) << "a changed tracked file beside a CMakeCache.txt";
  write("src/host/entry/lx_entry.cpp", "int entry;\n");
  EXPECT_EQ(fingerprint(stamp({}, true)), clean);
  ASSERT_EQ(std::system((git + "add src/a.cpp.orig").c_str()), 0);
  EXPECT_NE(fingerprint(stamp({}, true)), clean) << "a file added to git is a source";
  ASSERT_EQ(std::system((git + "rm -q --cached src/a.cpp.orig").c_str()), 0);
  fs::remove(dir / "launcher/app/page.cpp");
  EXPECT_NE(fingerprint(stamp({}, true)), clean) << "a tracked file deleted";
}

}  // namespace
