// The corpus scan's analyses run side by side on worker threads (checked under the thread
// sanitizer); one worker or all of them give the same progress lines and reports byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "corpus.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

const fs::path kPackages = DVH_LEVEL_PACKAGES;

TEST(Corpus, WorkersChangeNothingInTheOutput) {
  CorpusLimits one;
  one.workers = 1;
  CorpusLimits all;
  all.workers = 0;
  for (const char *tree : {"corpus", "bench_corpus", "hostile", "packages"}) {
    std::string progress_a, progress_b;
    const CorpusReport a =
        ScanCorpus(kPackages / tree, fs::path(), one, [&](const std::string &name) { progress_a += name + "\n"; });
    const CorpusReport b =
        ScanCorpus(kPackages / tree, fs::path(), all, [&](const std::string &name) { progress_b += name + "\n"; });
    EXPECT_FALSE(a.packages.empty()) << tree;
    EXPECT_EQ(progress_a, progress_b) << tree;
    EXPECT_EQ(CorpusText(a), CorpusText(b)) << tree;
    EXPECT_EQ(CorpusJson(a), CorpusJson(b)) << tree;
  }
}

// Scans the packages, each as a folder, a ZIP, a 7z and a RAR, on four workers: 0 when at
// least two 7z and two RAR packages were read.
int ScanSevenZipAndRarOnFourWorkers() {
  CorpusLimits four;
  four.workers = 4;
  const CorpusReport report = ScanCorpus(kPackages / "packages", fs::path(), four, {});
  std::size_t seven_zip = 0, rar = 0;
  for (const CorpusPackage &package : report.packages) {
    const std::string extension = fs::path(package.path).extension().string();
    seven_zip += package.unread.empty() && extension == ".7z";
    rar += package.unread.empty() && extension == ".rar";
  }
  return seven_zip >= 2 && rar >= 2 ? 0 : 1;
}

// The 7z and the RAR readers share one CRC table, built on first use. A fresh process (the
// death test's child runs this test alone) opens both kinds on four workers at once, so the table
// is first wanted on several threads; under the thread sanitizer a race makes the child fail.
TEST(Corpus, SevenZipAndRarStartSideBySide) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ScanSevenZipAndRarOnFourWorkers()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
