// The corpus scan's analyses run side by side on worker threads (checked under the thread
// sanitizer); one worker or all of them give the same reports byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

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
    const CorpusReport a = ScanCorpus(kPackages / tree, fs::path(), one, nullptr);
    const CorpusReport b = ScanCorpus(kPackages / tree, fs::path(), all, nullptr);
    EXPECT_FALSE(a.packages.empty()) << tree;
    EXPECT_EQ(CorpusText(a), CorpusText(b)) << tree;
    EXPECT_EQ(CorpusJson(a), CorpusJson(b)) << tree;
  }
}

}  // namespace
