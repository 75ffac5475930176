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
  // Runs the generator on the folder (no repository there) and returns the stamp's text.
  std::string stamp() const {
    const fs::path out = dir / "stamp.cpp";
    const std::string command = "env PATH=/nonexistent '" DVH_CMAKE "' -DSOURCE_DIR='" + dir.string() +
                                "' -DOUTPUT='" + out.string() + "' -P '" DVH_STAMP_SCRIPT "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "<failed>";
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
  std::ofstream(dir / "src/a.cpp") << "int a = 1;\n";
  const std::string changed = fingerprint(stamp());
  EXPECT_NE(changed, first);
  std::ofstream(dir / "src/b.h") << "";
  const std::string added = fingerprint(stamp());
  EXPECT_NE(added, changed) << "a new source file changes it too";
  std::ofstream(dir / "notes.txt") << "not a source";
  EXPECT_EQ(fingerprint(stamp()), added) << "files outside the source folders do not count";
}

}  // namespace
