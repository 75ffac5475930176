// The corpus scan's analyses run side by side on worker threads (checked under the thread
// sanitizer); one worker or all of them give the same progress lines and reports byte for byte.
#include <gtest/gtest.h>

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

}  // namespace
