/*
 * Opens InstallShield 5 cabinets from fixture files and checks what they list, what their files
 * unpack to and how bad ones are refused. Open takes the whole cabinet as bytes and fills files;
 * Read then unpacks one of those entries into a buffer. Both return false on failure and leave a
 * message in error, which the tables compare word for word. A cabinet can open and still fail on
 * Read, so the two stages have separate tables, and the last test runs both on randomly altered
 * bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "edition_fixture.h"
#include "install_cabinet.h"

namespace dvh {
namespace {

using test::Fixture;

// Takes a name inside the cab folder; the names in cabinets.txt already carry their folder and go
// to Fixture directly.
bool OpenFixture(Cabinet &cabinet, const char *name, std::string &error) {
  return cabinet.Open(test::ReadFile(Fixture(std::string("cab/") + name)), error);
}

TEST(Cabinet, ListsFoldersAndReadsStoredAndCompressedFiles) {
  Cabinet cabinet;
  std::string error;
  ASSERT_TRUE(OpenFixture(cabinet, "good.cab", error)) << error;
  ASSERT_EQ(cabinet.files.size(), 3u);
  EXPECT_EQ(cabinet.files[0].path, "DATA/MENU/LOADER.DDF");
  EXPECT_EQ(cabinet.files[1].path, "Art/AMD.TGA");
  EXPECT_TRUE(cabinet.files[1].compressed);
  EXPECT_EQ(cabinet.files[2].path, "ROOT.TXT") << "a file in an unnamed folder lists under its bare name";
  // Lookup ignores case, since the entry is listed in capitals, but it needs the whole path: the
  // shortened art/amd.tg below finds nothing.
  const CabinetFile *loader = cabinet.Find("data/menu/loader.ddf");
  ASSERT_NE(loader, nullptr);
  // Starts with leftover bytes to show that Read replaces the buffer's content instead of
  // appending to it.
  std::vector<uint8_t> out = {1, 2, 3};
  ASSERT_TRUE(cabinet.Read(*loader, out, error)) << error;
  EXPECT_EQ(std::string(out.begin(), out.end()), "loader bytes");
  const CabinetFile *amd = cabinet.Find("art/amd.tga");
  ASSERT_NE(amd, nullptr);
  ASSERT_TRUE(cabinet.Read(*amd, out, error)) << error;
  EXPECT_EQ(out, test::ReadFile(Fixture("disc/en/data/menu/amd.tga")));
  EXPECT_EQ(cabinet.Find("art/amd.tg"), nullptr);
}

// Every well-formed cabinet the fixtures write, with what went into it (the same record the
// cross-check with an independent reader uses).
struct Recorded {
  std::string cabinet;
  std::vector<std::string> rows;  // "path size sha256"
};

// Reads tab-separated lines: a cabinet line starts a record, and each file line after it adds its
// path, size and hash to the latest record. File lines before the first cabinet line and lines of
// other kinds are skipped. An unreadable file gives an empty list, not an error.
std::vector<Recorded> RecordedCabinets() {
  std::vector<Recorded> out;
  std::ifstream in(Fixture("cabinets.txt"), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, a, b, c;
    std::getline(fields, kind, '\t');
    std::getline(fields, a, '\t');
    if (kind == "cabinet") {
      out.push_back({a, {}});
    } else if (kind == "file" && !out.empty()) {
      std::getline(fields, b, '\t');
      std::getline(fields, c, '\t');
      out.back().rows.push_back(a + " " + b + " " + c);
    }
  }
  return out;
}

TEST(Cabinet, ReadsEveryWrittenCabinetAsWritten) {
  const std::vector<Recorded> recorded = RecordedCabinets();
  // Without this floor a missing or empty record file would let the loop below pass having checked
  // nothing.
  ASSERT_GE(recorded.size(), 5u);
  for (const Recorded &r : recorded) {
    Cabinet cabinet;
    std::string error;
    ASSERT_TRUE(cabinet.Open(test::ReadFile(Fixture(r.cabinet)), error)) << r.cabinet << ": " << error;
    std::vector<std::string> rows;
    std::vector<uint8_t> out;
    for (const CabinetFile &f : cabinet.files) {
      ASSERT_TRUE(cabinet.Read(f, out, error)) << r.cabinet << ": " << error;
      // Built in the same form as the recorded rows, so one comparison covers path, size, content
      // and also the order of the files.
      rows.push_back(f.path + " " + std::to_string(f.size) + " " + test::Sha256Of(out));
    }
    EXPECT_EQ(rows, r.rows) << r.cabinet;
  }
}

// Some rows are expected to open and mark the accepted side of a limit, as name259.cab does
// against name260.cab.
TEST(Cabinet, OpenRefusals) {
  struct Case {
    const char *file;
    const char *error;  // null: opens
  } cases[] = {
      {"version_third_byte.cab", nullptr},
      {"empty.cab", nullptr},
      {"name259.cab", nullptr},
      {"version_top2.cab", "not an InstallShield 5 cabinet"},
      {"version_low5.cab", "not an InstallShield 5 cabinet"},
      {"short.cab", "the cabinet's file table is damaged"},
      {"name260.cab", "the cabinet's file table is damaged"},
      {"file_dotdot.cab", "the cabinet's file table is damaged"},
      {"file_colon.cab", "the cabinet's file table is damaged"},
      {"file_slash.cab", "the cabinet's file table is damaged"},
      {"file_backslash.cab", "the cabinet's file table is damaged"},
      {"file_empty.cab", "the cabinet's file table is damaged"},
      {"folder_dotdot.cab", "the cabinet's folder names are damaged"},
      {"folder_colon.cab", "the cabinet's folder names are damaged"},
      {"folder_index.cab", "the cabinet's file table is damaged"},
      {"data_past_end.cab", "the cabinet's file table is damaged"},
      {"count_65537.cab", "the cabinet's file table is damaged"},
      {"folders_65537.cab", "the cabinet's file table is damaged"},
      {"count_huge.cab", "the cabinet's file table is damaged"},
  };
  for (const Case &c : cases) {
    Cabinet cabinet;
    std::string error;
    const bool ok = OpenFixture(cabinet, c.file, error);
    EXPECT_EQ(ok, c.error == nullptr) << c.file << ": " << error;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.file;
    }
  }
  Cabinet tiny;
  std::string error;
  // Three bytes are too few to be recognised at all, so the message is the one for a wrong format,
  // not for a damaged file table.
  EXPECT_FALSE(tiny.Open({'I', 'S', 'c'}, error));
  EXPECT_EQ(error, "not an InstallShield 5 cabinet");
}

// The accepted side of the limit whose refused side is count_65537.cab above.
TEST(Cabinet, AcceptsTheLargestCounts) {
  Cabinet cabinet;
  std::string error;
  ASSERT_TRUE(OpenFixture(cabinet, "count_65536.cab", error)) << error;
  EXPECT_EQ(cabinet.files.size(), 65536u);
}

// These cabinets open normally and fail only when the first file is read. The message gives the
// bytes obtained before the bytes listed: 32768 of 40000 means the last 7232 never came. Too much
// output is reported as damage, without a count.
TEST(Cabinet, ReadSizeChecks) {
  struct Case {
    const char *file;
    const char *error;
  } cases[] = {
      {"stored_mismatch.cab", "d/LOADER.DDF in the cabinet has 12 bytes, expected 5"},
      {"inflate_short.cab", "d/A in the cabinet has 40000 bytes, expected 40010"},
      {"inflate_cut_chunk.cab", "d/A in the cabinet has 32768 bytes, expected 40000"},
      {"inflate_long.cab", "d/A in the cabinet is damaged"},
      {"inflate_damaged.cab", "d/A in the cabinet is damaged"},
  };
  for (const Case &c : cases) {
    Cabinet cabinet;
    std::string error;
    ASSERT_TRUE(OpenFixture(cabinet, c.file, error)) << c.file << ": " << error;
    std::vector<uint8_t> out;
    EXPECT_FALSE(cabinet.Read(cabinet.files[0], out, error)) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
  }
}

TEST(Cabinet, RandomDamageIsRefusedOrReadSafely) {
  const std::vector<uint8_t> good = test::ReadFile(Fixture("cab/good.cab"));
  // A fixed seed makes every run damage the same bytes, so a failing round can be repeated.
  uint32_t state = 1;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 3; ++k) {
      state = state * 1103515245u + 12345u;
      // Position and value come from different bits of the state. The first step gives 0x41C67EA6,
      // so the byte at 0x41C67E modulo the size becomes 0x41.
      bad[(state >> 8) % bad.size()] = static_cast<uint8_t>(state >> 24);
    }
    // Every seventh round, starting with round 0, also cuts the data to a shorter length, possibly
    // to nothing.
    if (round % 7 == 0) bad.resize((state >> 4) % bad.size());
    Cabinet cabinet;
    std::string error;
    // Refusal is a fine outcome here, and so is success, as the damage may miss anything Open
    // checks.
    if (!cabinet.Open(bad, error)) continue;
    for (const CabinetFile &f : cabinet.files) {
      EXPECT_EQ(f.path.find(".."), std::string::npos);
      std::vector<uint8_t> out;
      // Read may fail as well; if it succeeds, it must deliver exactly the listed size.
      if (cabinet.Read(f, out, error)) {
        EXPECT_EQ(out.size(), f.size);
      }
    }
  }
}

}  // namespace
}  // namespace dvh
