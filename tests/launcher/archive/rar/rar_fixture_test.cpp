// Every archive the fixture generator wrote: what opening gives, what is
// listed, and what each entry extracts to.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "rar_reader.h"

namespace {

const std::string kFolder = DVH_RAR_FIXTURES;

// One entry line of the manifest. flags holds letters: d for a directory, l for a symlink, u for
// unsupported. error is the name of the outcome Extract should give.
struct ExpectedEntry {
  std::size_t index = 0;
  std::string name;
  std::uint64_t size = 0;
  std::string flags;
  std::string error;
  std::string data;
};

struct ExpectedArchive {
  std::string open_error = "None";
  std::size_t count = 0;
  std::vector<ExpectedEntry> entries;
};

// Empty fields between tabs are kept, but one after a final tab is lost: "a", tab, tab, "b" gives
// three parts, "a", tab gives one. An entry without data therefore needs its "-" to reach eight
// fields.
std::vector<std::string> Split(const std::string &line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, '\t')) out.push_back(part);
  return out;
}

// A file that cannot be opened reads as an empty string, without an error.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first field of a line is its kind and the second the archive, so the open, count and entry
// lines of one archive meet in a single record. Lines with fewer than three fields are skipped,
// and an entry line counts only with exactly eight.
std::map<std::string, ExpectedArchive> LoadManifest() {
  std::map<std::string, ExpectedArchive> archives;
  std::ifstream in(kFolder + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    auto f = Split(line);
    if (f.size() < 3) continue;
    // The first mention of an archive creates its record, with "None" as the expected outcome of
    // opening until an open line changes it.
    ExpectedArchive &a = archives[f[1]];
    if (f[0] == "open") {
      a.open_error = f[2];
    } else if (f[0] == "count") {
      a.count = std::stoul(f[2]);
    } else if (f[0] == "entry" && f.size() == 8) {
      ExpectedEntry e;
      e.index = std::stoul(f[2]);
      e.name = f[3];
      e.size = std::stoull(f[4]);
      e.flags = f[5];
      e.error = f[6];
      if (f[7] != "-") e.data = ReadFile(kFolder + "/" + f[7]);
      a.entries.push_back(e);
    }
  }
  return archives;
}

class RarFixture : public ::testing::TestWithParam<std::string> {
 public:
  // The static local is filled on first use and then shared by the list of test names and by each
  // test, so the manifest and its data files are read once.
  static const std::map<std::string, ExpectedArchive> &Manifest() {
    static const auto manifest = LoadManifest();
    return manifest;
  }
};

TEST_P(RarFixture, OpensListsAndExtracts) {
  const ExpectedArchive &want = Manifest().at(GetParam());
  // Starts as an error, so that a successful open has to set None itself.
  dvh::ArchiveError error = dvh::ArchiveError::Unreadable;
  auto reader = dvh::OpenRar(kFolder + "/" + GetParam(), dvh::ArchiveLimits{}, error);
  ASSERT_STREQ(dvh::ArchiveErrorName(error), want.open_error.c_str());
  if (want.open_error != "None") {
    EXPECT_EQ(reader, nullptr);
    return;
  }
  ASSERT_NE(reader, nullptr);
  // This has to stop the test on a mismatch, because the loops below index entries by numbers
  // taken from the manifest.
  ASSERT_EQ(reader->entries.size(), want.count);
  for (const auto &e : want.entries) {
    const dvh::ArchiveEntry &got = reader->entries[e.index];
    SCOPED_TRACE("entry " + std::to_string(e.index) + " " + e.name);
    EXPECT_EQ(got.name, e.name);
    EXPECT_EQ(got.size, e.size);
    EXPECT_EQ(got.directory, e.flags.find('d') != std::string::npos);
    EXPECT_EQ(got.symlink, e.flags.find('l') != std::string::npos);
    EXPECT_EQ(got.unsupported, e.flags.find('u') != std::string::npos);
  }
  // The last entry first: the first request still decodes everything in order.
  std::vector<ExpectedEntry> order = want.entries;
  std::reverse(order.begin(), order.end());
  // The second round asks again for entries that were already requested, and must give the same
  // bytes and the same errors as the first.
  for (int round = 0; round < 2; ++round) {
    for (const auto &e : order) {
      SCOPED_TRACE("extracting " + std::to_string(e.index) + " " + e.name);
      std::string bytes;
      std::size_t pieces = 0;
      dvh::ArchiveError result = reader->Extract(e.index, [&](const unsigned char *data, std::size_t n) {
        // The sink is never called with an empty piece, so an entry of size zero extracts without
        // a single call, as checked below.
        EXPECT_GT(n, 0u);
        ++pieces;
        bytes.append(reinterpret_cast<const char *>(data), n);
        return true;
      });
      EXPECT_STREQ(dvh::ArchiveErrorName(result), e.error.c_str());
      // Bytes are compared only for a successful entry; one that fails may have delivered some of
      // its data before the error.
      if (e.error == "None") {
        EXPECT_EQ(bytes.size(), e.data.size());
        // A plain comparison keeps a mismatch from printing both contents in full.
        EXPECT_TRUE(bytes == e.data) << "bytes differ";
        if (e.data.empty()) {
          EXPECT_EQ(pieces, 0u);
        }
      }
    }
  }
}

std::vector<std::string> ArchiveNames() {
  std::vector<std::string> names;
  for (const auto &[name, archive] : RarFixture::Manifest()) names.push_back(name);
  return names;
}

// GoogleTest allows only letters, digits and underscores here, so r5_lz.rar becomes r5_lz_rar.
std::string TestName(const ::testing::TestParamInfo<std::string> &info) {
  std::string name = info.param;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Archives, RarFixture, ::testing::ValuesIn(ArchiveNames()), TestName);

// Through the front door a refused name stays refused, and the solid stream it starts still
// decodes: the entry after it extracts. A file copy under a refused name gives nothing.
TEST(RarReader, RefusedNameKeepsItsSolidStreamGoing) {
  for (const char *archive : {"r5_solid_refused_name.rar", "r4_solid_refused_name.rar"}) {
    SCOPED_TRACE(archive);
    const ExpectedArchive &want = RarFixture::Manifest().at(archive);
    ASSERT_GE(want.entries.size(), 2u);
    dvh::ArchiveError error = dvh::ArchiveError::Unreadable;
    // OpenArchive applies the name check in front of the RAR reader. The manifest still supplies
    // the bytes expected for entry 1.
    auto reader = dvh::OpenArchive(kFolder + "/" + archive, dvh::ArchiveLimits{}, error);
    ASSERT_NE(reader, nullptr) << dvh::ArchiveErrorName(error);
    ASSERT_EQ(reader->entries.size(), want.entries.size());
    EXPECT_TRUE(reader->entries[0].unsupported);
    EXPECT_FALSE(reader->entries[1].unsupported);
    // The later entry first, then the refused ones, then the later one again from the spool.
    std::vector<std::size_t> order{1, 0};
    if (want.entries.size() > 2) order.push_back(2);  // the copy of entry 1 under a refused name
    order.push_back(1);
    for (std::size_t index : order) {
      std::string bytes;
      const dvh::ArchiveError result = reader->Extract(index, [&](const unsigned char *data, std::size_t n) {
        bytes.append(reinterpret_cast<const char *>(data), n);
        return true;
      });
      if (index != 1) {
        EXPECT_TRUE(reader->entries[index].unsupported) << index;
        EXPECT_EQ(result, dvh::ArchiveError::Unsupported) << dvh::ArchiveErrorName(result);
        EXPECT_TRUE(bytes.empty());
      } else {
        EXPECT_EQ(result, dvh::ArchiveError::None) << dvh::ArchiveErrorName(result);
        EXPECT_TRUE(bytes == want.entries[1].data) << "bytes differ";
      }
    }
  }
}

TEST(RarReader, SinkRefusalCancelsAndLeavesTheReaderUsable) {
  dvh::ArchiveError error;
  auto reader = dvh::OpenRar(kFolder + "/r5_lz.rar", dvh::ArchiveLimits{}, error);
  ASSERT_NE(reader, nullptr);
  // A sink that returns false ends only its own call. The same entry then extracts in full, unlike
  // after the cancel callback, which ends the reader for good.
  EXPECT_EQ(reader->Extract(0, [](const unsigned char *, std::size_t) { return false; }),
            dvh::ArchiveError::Cancelled);
  std::uint64_t total = 0;
  EXPECT_EQ(reader->Extract(0,
                            [&](const unsigned char *, std::size_t n) {
                              total += n;
                              return true;
                            }),
            dvh::ArchiveError::None);
  EXPECT_EQ(total, reader->entries[0].size);
  // An index past the end of the list must give an error; which one is left open.
  EXPECT_NE(reader->Extract(99, [](const unsigned char *, std::size_t) { return true; }),
            dvh::ArchiveError::None);
}

// Each limit is set one step from the archive's real figures: it has three entries, the largest of
// 30000 bytes, 65000 in all. So 2 entries, 29999 bytes and a total of 64999 each fail, while
// exactly 3 entries pass.
TEST(RarReader, LimitsRefuseAtOpen) {
  struct Case {
    const char *what;
    dvh::ArchiveLimits limits;
    dvh::ArchiveError want;
  };
  dvh::ArchiveLimits few;
  few.max_entries = 2;
  dvh::ArchiveLimits exact;
  exact.max_entries = 3;
  dvh::ArchiveLimits entry;
  entry.max_entry_bytes = 29999;
  dvh::ArchiveLimits total;
  total.max_total_bytes = 20000 + 30000 + 15000 - 1;
  const Case cases[] = {
      {"too many entries", few, dvh::ArchiveError::TooLarge},
      {"exactly max_entries", exact, dvh::ArchiveError::None},
      {"one entry too large", entry, dvh::ArchiveError::TooLarge},
      {"all entries too large", total, dvh::ArchiveError::TooLarge},
  };
  for (const auto &c : cases) {
    dvh::ArchiveError error;
    auto reader = dvh::OpenRar(kFolder + "/r5_lz.rar", c.limits, error);
    EXPECT_EQ(error, c.want) << c.what << ": got " << dvh::ArchiveErrorName(error);
    // The reader and the error must agree: a reader comes back exactly when the error is None.
    EXPECT_EQ(reader != nullptr, c.want == dvh::ArchiveError::None) << c.what;
  }
}

TEST(RarReader, FolderSizesDoNotCountTowardTheTotal) {
  // r4_lz.rar: 20000 + 30000 + 5000 + 5000 bytes of files and a folder that claims 123.
  dvh::ArchiveLimits limits;
  // Exactly the sum of the files. Counting the folder would give 60123 and refuse the archive.
  limits.max_total_bytes = 60000;
  dvh::ArchiveError error;
  auto reader = dvh::OpenRar(kFolder + "/r4_lz.rar", limits, error);
  EXPECT_EQ(error, dvh::ArchiveError::None) << dvh::ArchiveErrorName(error);
  // One byte less must fail, which shows that the four files do count in full.
  limits.max_total_bytes = 59999;
  reader = dvh::OpenRar(kFolder + "/r4_lz.rar", limits, error);
  EXPECT_EQ(error, dvh::ArchiveError::TooLarge) << dvh::ArchiveErrorName(error);
}

TEST(RarReader, MissingFileIsUnreadable) {
  dvh::ArchiveError error;
  auto reader = dvh::OpenRar(kFolder + "/no-such-archive.rar", dvh::ArchiveLimits{}, error);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(error, dvh::ArchiveError::Unreadable) << dvh::ArchiveErrorName(error);
}

}  // namespace

namespace {

// One open and the read of every entry, with a cancel that answers true from its `at`-th ask
// on (never when 0): the first Cancelled met, or None, and how often the cancel was asked.
struct CancelRun {
  dvh::ArchiveError result = dvh::ArchiveError::None;
  int asked = 0;
  int listed = 0;  // asks made by the open
};

// Other extraction errors are passed over, since only the cancel matters here. A failed open,
// though, is returned with whatever error it gave.
CancelRun OpenAndReadAll(const std::string &name, int at) {
  CancelRun run;
  dvh::ArchiveError error = dvh::ArchiveError::None;
  // The increment stands first so that each ask is counted, also with `at` 0, where the second
  // condition keeps the answer false. The callback refers to run, which is declared before the
  // reader and so outlives it.
  auto reader = dvh::OpenRar(kFolder + "/" + name, dvh::ArchiveLimits{}, error,
                             [&run, at] { return ++run.asked >= at && at > 0; });
  run.listed = run.asked;
  if (!reader) {
    run.result = error;
    return run;
  }
  for (std::size_t i = 0; i < reader->entries.size(); ++i) {
    if (reader->Extract(i, [](const std::uint8_t *, std::size_t) { return true; }) ==
        dvh::ArchiveError::Cancelled) {
      run.result = dvh::ArchiveError::Cancelled;
      return run;
    }
  }
  return run;
}

}  // namespace

// The cancel is asked before each header while listing and with each piece decoded into the
// spool: whichever ask answers true first ends the read with Cancelled, nothing asks again
// after it, and every later read of that reader says Cancelled.
TEST(RarReader, ACancelEndsTheListingAndTheSpool) {
  for (const char *name : {"r5_lz.rar", "r4_lz.rar", "r5_stored.rar", "r5_solid.rar"}) {
    // A run without a cancel measures how many asks the listing and the whole read make, and the
    // points to cancel at are taken from it.
    const CancelRun whole = OpenAndReadAll(name, 0);
    ASSERT_EQ(whole.result, dvh::ArchiveError::None) << name;
    ASSERT_GT(whole.listed, 1) << name;
    ASSERT_GT(whole.asked, whole.listed) << name;
    // The first and last ask of the listing, then the first and last while decoding. The checks
    // above make sure that these four differ in phase and that decoding asks at all.
    for (const int at : {1, whole.listed, whole.listed + 1, whole.asked}) {
      const CancelRun run = OpenAndReadAll(name, at);
      EXPECT_EQ(run.result, dvh::ArchiveError::Cancelled) << name << " at ask " << at << " of " << whole.asked;
      // Had anything asked again after the true answer, the count would be higher than `at`.
      EXPECT_EQ(run.asked, at) << name << " at ask " << at;
    }
  }
  bool stop = false;
  dvh::ArchiveError error = dvh::ArchiveError::None;
  auto reader = dvh::OpenRar(kFolder + "/r5_lz.rar", dvh::ArchiveLimits{}, error, [&stop] { return stop; });
  ASSERT_NE(reader, nullptr);
  stop = true;
  const auto all = [](const std::uint8_t *, std::size_t) { return true; };
  EXPECT_EQ(reader->Extract(0, all), dvh::ArchiveError::Cancelled);
  // Taking the cancel back does not revive the reader: another entry, requested now for the first
  // time, still gives Cancelled.
  stop = false;
  EXPECT_EQ(reader->Extract(1, all), dvh::ArchiveError::Cancelled);
}
