// Imports of generated packages into temporary user-data roots: the staged copy with its phases
// and per-mille, ids, duplicates, the free-space boundary, cancels, refused sources and hostile
// packages that change nothing, and imports killed at many points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "analyze_level.h"
#include "dvh_child_limits.h"
#include "dvh_odd_files.h"
#include "end_records.h"
#include "hostile_zip_rar.h"
#include "level_import.h"
#include "level_listing.h"
#include "level_staging.h"
#include "package_manifest.h"
#include "rar_reader.h"
#include "record_file.h"
#include "store_fixture.h"
#include "zip_tail.h"

using namespace dvh;
using namespace dvh_test;

namespace {

constexpr std::uint64_t kPointBytes = 1641 + 525 + 256 + 4096;  // the files of "loose_ready"
constexpr std::uint64_t kSpare = 67108864;

struct Progress {
  std::vector<std::string> phases;
  std::vector<std::int64_t> values;
};

ImportResult Import(const fs::path &source, const fs::path &user_data, bool folder, Progress *seen = nullptr,
                 std::function<bool()> cancelled = [] { return false; }) {
  return RunImport({source, user_data, {}, folder},
                   [&](const std::string &phase, std::int64_t value, std::int64_t total) {
                     EXPECT_EQ(total, 1000);
                     if (!seen) return;
                     if (seen->phases.empty() || seen->phases.back() != phase) seen->phases.push_back(phase);
                     seen->values.push_back(value);
                   },
                   cancelled);
}

TEST(LevelImport, EveryFormInstallsWithItsPhasesAndRecordsInOneRename) {
  for (const char *name : {"loose_ready.zip", "loose_ready.7z", "loose_ready.rar", "loose_ready"}) {
    zel_test::TempDir dir("dvh-import");
    Progress seen;
    const bool folder = std::string(name) == "loose_ready";
    const ImportResult result = Import(kPackages / "packages" / name, dir.path(), folder, &seen);
    ASSERT_EQ(result.status, kImportInstalled) << name << ": " << result.text;
    EXPECT_EQ(result.package_id, "loose_ready");
    EXPECT_EQ(result.files_count, 4u);
    EXPECT_EQ(result.ready, 1u);
    ASSERT_FALSE(result.log.empty());
    EXPECT_EQ(result.log.front().rfind(std::string("custom level import source: ") + (folder ? "folder" : ""), 0), 0u)
        << result.log.front();
    EXPECT_EQ(result.log.back(), "installed; levels ready 1, limited 0, invalid 0");

    const std::vector<std::string> phases = {"Reading the package...", "Copying the level files...",
                                             "Checking the level files..."};
    EXPECT_EQ(seen.phases, phases) << name;
    ASSERT_GE(seen.values.size(), 4u);
    EXPECT_EQ(seen.values.front(), 0);
    EXPECT_EQ(seen.values.back(), 1000);
    EXPECT_TRUE(std::is_sorted(seen.values.begin(), seen.values.end())) << "the bar never goes back";
    EXPECT_NE(std::find(seen.values.begin(), seen.values.end(), 50), seen.values.end());
    EXPECT_EQ(std::count(seen.values.begin(), seen.values.end(), 1000), 1);
    EXPECT_EQ(*(seen.values.end() - 2), 900) << "checking stands at 900";

    EXPECT_EQ(Entries(dir.path() / "custom_levels"), std::vector<std::string>{"loose_ready"}) << "no staging left";
    const fs::path package = dir.path() / "custom_levels/loose_ready";
    for (const char *file : {"level1.scn", "world1.grf", "world1-130.pid", "world1-130.swp", "manifest.json",
                             "runtime.map"})
      EXPECT_TRUE(fs::is_regular_file(package / file)) << name << " " << file;
    std::string manifest;
    ASSERT_TRUE(ReadRecordFile(package / "manifest.json", 16 << 20, manifest));
    PackageOrigin origin;
    ASSERT_TRUE(ReadManifestOrigin(manifest, origin));
    EXPECT_EQ(origin.source_type, folder ? "folder" : fs::path(name).extension().string().substr(1));
    EXPECT_EQ(origin.source_name, name);
    EXPECT_EQ(origin.source_hash.size(), 64u);
    EXPECT_GT(origin.imported_at, 1700000000);
  }
}

TEST(LevelImport, TheSameFilesAreADuplicateAndAnyChangedByteIsNot) {
  zel_test::TempDir dir("dvh-import");
  ASSERT_EQ(Import(kPackages / "packages/loose_ready.zip", dir.path(), false).status, kImportInstalled);
  const fs::path levels = dir.path() / "custom_levels";

  // The same archive again, and the same files under another name and form.
  const fs::path renamed = dir.path() / "src/My Level (v2)";
  CopyPackage(kPackages / "packages/loose_ready", renamed);
  for (const auto &[source, folder] : std::vector<std::pair<fs::path, bool>>{
           {kPackages / "packages/loose_ready.zip", false}, {kPackages / "packages/loose_ready.7z", false}, {renamed, true}}) {
    const auto before = Snapshot(levels);
    const ImportResult again = Import(source, dir.path(), folder);
    EXPECT_EQ(again.status, kImportAlreadyInstalled) << source;
    EXPECT_EQ(again.text, "loose_ready");
    EXPECT_EQ(again.package_id, "loose_ready");
    EXPECT_EQ(Changes(before, Snapshot(levels)), "") << source;
  }

  // One changed byte makes another package, under an id made from its name.
  WriteFile(renamed / "world1-130.swp", std::string(4095, '\0') + "x");
  ImportResult changed = Import(renamed, dir.path(), true);
  EXPECT_EQ(changed.status, kImportInstalled) << changed.text;
  EXPECT_EQ(changed.package_id, "My Level _v2_");

  // A package without a manifest, or with one that carries no hash, is compared by its files;
  // one whose manifest names another hash never is.
  fs::remove_all(levels / "My Level _v2_");
  fs::rename(levels / "loose_ready/manifest.json", dir.path() / "manifest.json");
  EXPECT_EQ(Import(kPackages / "packages/loose_ready.zip", dir.path(), false).status, kImportAlreadyInstalled);
  const std::string manifest = zel_test::ReadAll((dir.path() / "manifest.json").string());
  WriteFile(levels / "loose_ready/manifest.json",
            std::regex_replace(manifest, std::regex("\"source_hash\": \"[0-9a-f]+\""), "\"source_hash\": \"\""));
  EXPECT_EQ(Import(kPackages / "packages/loose_ready.zip", dir.path(), false).status, kImportAlreadyInstalled);
  WriteFile(levels / "loose_ready/manifest.json",
            std::regex_replace(manifest, std::regex("\"source_hash\": \"[0-9a-f]+\""),
                               "\"source_hash\": \"" + std::string(64, 'b') + "\""));
  const ImportResult other = Import(kPackages / "packages/loose_ready.zip", dir.path(), false);
  EXPECT_EQ(other.status, kImportInstalled);
  EXPECT_EQ(other.package_id, "loose_ready-2");
}

TEST(LevelImport, IdsCountOnFromTwoAndGiveUpAfterNinetyNine) {
  zel_test::TempDir dir("dvh-import");
  const fs::path levels = dir.path() / "custom_levels";
  const fs::path source = dir.path() / "src/mylevel";
  CopyPackage(kPackages / "packages/loose_ready", source);
  fs::create_directories(levels / "mylevel");
  fs::create_directories(levels / "mylevel-2");
  ImportResult result = Import(source, dir.path(), true);
  EXPECT_EQ(result.status, kImportInstalled) << result.text;
  EXPECT_EQ(result.package_id, "mylevel-3");
  fs::remove_all(levels / "mylevel-3");
  for (int n = 3; n <= 99; ++n) fs::create_directories(levels / ("mylevel-" + std::to_string(n)));
  const auto before = Snapshot(levels);
  result = Import(source, dir.path(), true);
  EXPECT_EQ(result.status, kImportWriteFailed);
  EXPECT_EQ(result.text, "mylevel-99");
  EXPECT_EQ(Changes(before, Snapshot(levels)), "");
}

TEST(LevelImport, FreeSpaceMustCoverTheNeedAndSixtyFourMebibytes) {
  for (const std::uint64_t space : {kPointBytes + kSpare, kPointBytes + kSpare - 1}) {
    zel_test::TempDir dir("dvh-import");
    ImportHooks hooks;
    fs::path asked;
    hooks.free_space = [&](const fs::path &folder) -> std::optional<std::uint64_t> {
      asked = folder;
      return space;
    };
    const ImportResult result =
        ImportLevelArchive(kPackages / "packages/loose_ready.zip", dir.path(), hooks, ArchiveLimits{}, {});
    EXPECT_EQ(asked, dir.path() / "custom_levels");
    if (space == kPointBytes + kSpare) {
      EXPECT_EQ(result.status, kImportInstalled) << result.text;
    } else {
      EXPECT_EQ(result.status, kImportNoDiskSpace);
      EXPECT_EQ(result.text, "");
      EXPECT_TRUE(Entries(dir.path() / "custom_levels").empty());
    }
  }
  // Space that cannot be read does not stop the import.
  zel_test::TempDir dir("dvh-import");
  ImportHooks hooks;
  hooks.free_space = [](const fs::path &) { return std::optional<std::uint64_t>(); };
  EXPECT_EQ(ImportLevelArchive(kPackages / "packages/loose_ready.zip", dir.path(), hooks, ArchiveLimits{}, {}).status,
            kImportInstalled);
}

TEST(LevelImport, ACancelDuringTheCopyLeavesNothing) {
  zel_test::TempDir dir("dvh-import");
  int calls = 0;
  const ImportResult result =
      Import(kPackages / "packages/loose_ready.rar", dir.path(), false, nullptr, [&] { return ++calls >= 2; });
  EXPECT_EQ(result.status, kImportCancelled);
  EXPECT_EQ(result.text, "");
  EXPECT_TRUE(Entries(dir.path() / "custom_levels").empty());
}

// The folders of a case whose package's one block takes the spool: the user-data folder, and a
// temporary folder of its own, so that only its spools are counted and swept.
struct SpooledCase {
  SpooledCase() {
    fs::create_directories(temp);
    own_temp.Set("TMPDIR", temp.string());
    limits.stream_block_bytes = 1000;
  }
  zel_test::TempDir dir{"dvh-import"};
  fs::path temp = dir.path() / "tmp";
  zel_test::ScopedEnv own_temp;
  ArchiveLimits limits;
};

// The folders under `folder` whose names begin with `prefix`.
std::vector<std::string> Named(const fs::path &folder, const std::string &prefix) {
  std::vector<std::string> names;
  for (const std::string &name : Entries(folder))
    if (name.rfind(prefix, 0) == 0 && fs::is_directory(folder / name)) names.push_back(name);
  return names;
}

// The verdict is told while the staging folder and the archive's spool are still there (their
// removal can take seconds on a busy disk), the same outcome is returned once both are gone,
// and nothing is left: a cancel during the copy of a solid 7z whose block is spooled, and an
// installation, whose staging folder became the package before it was told.
TEST(LevelImport, TheVerdictIsToldBeforeTheTemporariesGoAndNothingIsLeftAfter) {
  struct Row {
    const char *what;
    bool cancel;  // at the copy's first progress
    ImportStatus status;
    bool staged_when_told;
  } rows[] = {{"a cancel during the copy", true, kImportCancelled, true},
              {"an installation", false, kImportInstalled, false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const SpooledCase own;
    const zel_test::TempDir &dir = own.dir;
    const fs::path &temp = own.temp;
    const ArchiveLimits &limits = own.limits;
    ImportHooks hooks;
    bool copying = false;
    hooks.progress = [&](std::uint64_t, std::uint64_t) {
      copying = true;
      return !row.cancel;
    };
    hooks.cancelled = [&] { return row.cancel && copying; };
    int told = 0;
    ImportResult seen;
    std::vector<std::string> staged_then, spooled_then;
    hooks.verdict = [&](const ImportResult &result) {
      ++told;
      seen = result;
      staged_then = Named(dir.path() / "custom_levels", ".import-");
      spooled_then = Named(temp, "dvh-archive-");
    };
    const ImportResult result = ImportLevelArchive(kPackages / "packages/loose_ready.7z", dir.path(), hooks, limits, {});
    EXPECT_EQ(result.status, row.status) << result.text;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(seen.status, result.status);
    EXPECT_EQ(seen.log, result.log);
    EXPECT_EQ(staged_then.size(), row.staged_when_told ? 1u : 0u) << "the staging folder when told";
    EXPECT_EQ(spooled_then.size(), 1u) << "the spool when told";
    // Nothing but the package, not even a lock file.
    const std::vector<std::string> installed{"loose_ready"};
    EXPECT_EQ(Entries(dir.path() / "custom_levels"), row.status == kImportInstalled ? installed
                                                                                      : std::vector<std::string>{});
    EXPECT_EQ(Entries(temp), std::vector<std::string>{}) << "no spool after the import";
  }
}

// While the launcher exits, a cancelled import does not wait for the removal of its staging
// folder and its spool: both are left with their locks released, named as the start's sweep
// looks for them, and that sweep removes them. An ordinary cancel leaves nothing at its end.
TEST(LevelImport, AnExitLeavesTheTemporariesToTheNextStartsSweep) {
  struct Row {
    const char *what;
    bool closing;
  } rows[] = {{"an ordinary cancel", false}, {"a cancel while the launcher exits", true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const SpooledCase own;
    const zel_test::TempDir &dir = own.dir;
    const fs::path &temp = own.temp;
    const ArchiveLimits &limits = own.limits;
    const fs::path levels = dir.path() / "custom_levels";
    ImportHooks hooks;
    bool copying = false;
    hooks.progress = [&](std::uint64_t, std::uint64_t) {
      copying = true;
      return false;  // the cancel, at the copy's first progress
    };
    hooks.cancelled = [&] { return copying; };
    const std::atomic<bool> closing{row.closing};
    hooks.closing = &closing;
    const ImportResult result =
        ImportLevelArchive(kPackages / "packages/loose_ready.7z", dir.path(), hooks, limits, {});
    EXPECT_EQ(result.status, kImportCancelled) << result.text;
    const std::vector<std::string> staged = Named(levels, ".import-"), spooled = Named(temp, "dvh-archive-");
    const std::size_t left = row.closing ? 1u : 0u;
    EXPECT_EQ(staged.size(), left) << "staging folders at the import's end";
    EXPECT_EQ(spooled.size(), left) << "spools at the import's end";
    if (row.closing && staged.size() == 1 && spooled.size() == 1) {
      EXPECT_EQ(Entries(levels), staged) << "the staging folder's lock file is gone";
      const int lock = ::open((temp / spooled[0] / ".lock").c_str(), O_RDWR | O_CLOEXEC);
      EXPECT_GE(lock, 0) << "the spool keeps its lock file";
      EXPECT_EQ(lock >= 0 ? ::flock(lock, LOCK_EX | LOCK_NB) : -1, 0) << "the spool's lock is free";
      if (lock >= 0) ::close(lock);
    }
    CleanImportLeftovers(dir.path());
    EXPECT_EQ(Entries(levels), std::vector<std::string>{}) << "after the start's sweep";
    EXPECT_EQ(Entries(temp), std::vector<std::string>{}) << "after the start's sweep";
  }
}

// A cancel is a cancel wherever it lands: at every ask of the import (the reader's open, its
// block reads while the copy decodes each entry, the analysis and the checks after it) the
// import ends as cancelled with nothing left, for each reader: ZIP, a solid and a non-solid 7z
// and RAR. The 7z reader asks while the SDK decodes a block, the RAR reader while it unpacks.
TEST(LevelImport, ACancelAtAnyAskOfAnyReaderIsACancel) {
  for (const char *name : {"loose_ready.zip", "loose_ready.7z", "loose_ready_nonsolid.7z", "loose_ready.rar"}) {
    SCOPED_TRACE(name);
    const fs::path source = kPackages / "packages" / name;
    int asks = 0;
    {
      zel_test::TempDir dir("dvh-import");
      ASSERT_EQ(Import(source, dir.path(), false, nullptr, [&] { return ++asks, false; }).status, kImportInstalled);
    }
    ASSERT_GT(asks, 4);
    for (int at = 1; at <= asks; ++at) {
      zel_test::TempDir dir("dvh-import");
      int asked = 0;
      const ImportResult result = Import(source, dir.path(), false, nullptr, [&] { return ++asked >= at; });
      EXPECT_EQ(result.status, kImportCancelled) << "at ask " << at << " of " << asks << ": " << result.text;
      EXPECT_EQ(result.text, "") << "at ask " << at;
      EXPECT_TRUE(Entries(dir.path() / "custom_levels").empty()) << "at ask " << at;
    }
  }
}

// A cancel asked while the package is read (256 readmes of 8 MiB each, seconds of reading)
// ends the import there: it never reaches the copy, leaves nothing, and ends well within the
// watchdog. A cancel asked at once ends it inside the archive's opening.
TEST(LevelImport, ACancelDuringASlowReadEndsTheReadItself) {
  for (const int after_ms : {0, 300}) {
    SCOPED_TRACE(after_ms);
    zel_test::TempDir dir("dvh-import");
    Progress seen;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    const ImportResult result = Import(kPackages / "hostile/slow_texts.zip", dir.path(), false, &seen,
                                       [&] { return elapsed() >= std::chrono::milliseconds(after_ms); });
    EXPECT_EQ(result.status, kImportCancelled) << result.text;
    EXPECT_EQ(seen.phases, std::vector<std::string>{"Reading the package..."});
    EXPECT_LT(std::chrono::duration<double>(elapsed()).count(), 10.0);
    EXPECT_TRUE(Entries(dir.path() / "custom_levels").empty());
  }
}

// The work after the copy reads the package too: the analysis reads the staged copy and the
// duplicate check reads an installed package file by file. A cancel asked in either ends the
// import there, Cancelled, with nothing installed or changed. `analysis_asks` is how often the
// analysis asked with no package installed, so that a cancel from the next ask on falls in the
// duplicate check.
TEST(LevelImport, ACancelDuringTheAnalysisOrTheDuplicateCheckEndsTheImport) {
  const fs::path source = kPackages / "packages/loose_ready.zip";
  const auto checking_asks = [&](const fs::path &user_data, int cancel_from, ImportResult &result) {
    Progress seen;
    int asked = 0;
    result = Import(source, user_data, false, &seen, [&] {
      if (seen.phases.empty() || seen.phases.back() != "Checking the level files...") return false;
      return ++asked >= cancel_from && cancel_from > 0;
    });
    return asked;
  };
  zel_test::TempDir fresh("dvh-import");
  ImportResult result;
  const int analysis_asks = checking_asks(fresh.path(), 0, result);
  ASSERT_EQ(result.status, kImportInstalled);
  ASSERT_GT(analysis_asks, 0) << "the analysis asks";
  const int with_duplicate = checking_asks(fresh.path(), 0, result);
  ASSERT_EQ(result.status, kImportAlreadyInstalled);
  ASSERT_GT(with_duplicate, analysis_asks) << "the duplicate check asks";

  const struct {
    const char *what;
    bool installed_before;
    int cancel_from;
  } rows[] = {{"first ask of the analysis", false, 1},
              {"last ask of the analysis", false, analysis_asks},
              {"first ask of the duplicate check", true, analysis_asks + 1},
              {"last ask of the duplicate check", true, with_duplicate}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    zel_test::TempDir dir("dvh-import");
    if (row.installed_before) {
      ASSERT_EQ(Import(source, dir.path(), false).status, kImportInstalled);
    }
    const auto before = Snapshot(dir.path() / "custom_levels");
    EXPECT_EQ(checking_asks(dir.path(), row.cancel_from, result), row.cancel_from);
    EXPECT_EQ(result.status, kImportCancelled) << result.text;
    EXPECT_EQ(Changes(before, Snapshot(dir.path() / "custom_levels")), "");
  }
}

// A cancel that comes after the analysis's last read, while the verdict is formed, is still a
// cancel, also for a package that is refused (no duplicate check asks after it): the import asks
// once more after the analysis, so the last ask of the checking phase fails no read, and the
// import log holds the whole analysis of the uncancelled import.
TEST(LevelImport, ACancelAfterTheAnalysisLastReadIsACancel) {
  const fs::path source = kPackages / "packages/loose_invalid.zip";
  int asks = 0;
  Progress seen;
  const auto checking = [&] { return !seen.phases.empty() && seen.phases.back() == "Checking the level files..."; };
  zel_test::TempDir fresh("dvh-import");
  const ImportResult whole = Import(source, fresh.path(), false, &seen, [&] { return asks += checking(), false; });
  ASSERT_NE(whole.status, kImportInstalled);
  ASSERT_NE(whole.status, kImportCancelled);
  ASSERT_GT(asks, 1);
  zel_test::TempDir dir("dvh-import");
  int asked = 0;
  seen = {};
  const ImportResult result =
      Import(source, dir.path(), false, &seen, [&] { return checking() && ++asked >= asks; });
  EXPECT_EQ(result.status, kImportCancelled) << result.text;
  ASSERT_EQ(result.log.size(), whole.log.size());
  EXPECT_EQ(std::vector<std::string>(result.log.begin(), result.log.end() - 1),
            std::vector<std::string>(whole.log.begin(), whole.log.end() - 1));
  EXPECT_TRUE(Entries(dir.path() / "custom_levels").empty());
}

// The analysis and the import of one archive give the same verdict, each well within the time a
// bounded reader needs.
void AnalyzeAndImportAlike(const fs::path &archive, const fs::path &user, ImportStatus status) {
  auto start = std::chrono::steady_clock::now();
  const AnalysisResult analysis = AnalyzeLevelSource(archive, {}, ArchiveLimits{});
  EXPECT_EQ(analysis.result.status, status) << analysis.result.text;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  start = std::chrono::steady_clock::now();
  const ImportResult result = Import(archive, user, false);
  EXPECT_EQ(result.status, status) << result.text;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

// The hostile tail of end records (the demo level's files, 4,000 empty files and 2,979 copies of
// the end record) is damaged at once for the analysis and the import alike; the same package
// with one end record and with the most a writer makes can be installed.
TEST(LevelImport, ATailOfEndRecordsIsDamagedAtOnceForTheAnalysisAndTheImport) {
  namespace er = dvh_test::end_records;
  const auto files = er::FilesOf(kPackages / "packages/loose_ready");
  struct Row {
    int copies;
    ImportStatus status;
  } rows[] = {{1, kImportInstalled},
              {dvh::zip::kMostZipEndRecords, kImportInstalled},
              {dvh::zip::kMostZipEndRecords + 1, kImportDamaged},
              {2979, kImportDamaged}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.copies);
    zel_test::TempDir dir("dvh-import");
    const fs::path archive = dir.path() / "tail_level.zip";
    er::Write(archive, er::Archive(files, 4000, row.copies));
    AnalyzeAndImportAlike(archive, dir.path() / "user", row.status);
    EXPECT_EQ(fs::exists(dir.path() / "user/custom_levels/tail_level"), row.status == kImportInstalled);
  }
}

// The hostile ZIP and RAR forms whose cost is bounded before a library or the RAR reader parses
// them are refused at once by the analysis and the import alike, and the demo level in each form
// one under its bound can be installed: end records of no directory (8 in all; one declaring
// 65,535 entries), extra fields (the most a header may hold; 16,383 under 8 records), and RAR 5
// headers that list nothing (the most the entry limit allows; two million).
TEST(LevelImport, HostileZipAndRarFormsAreRefusedAtOnceForTheAnalysisAndTheImport) {
  namespace hz = dvh_test::hostile;
  const auto files = dvh_test::end_records::FilesOf(kPackages / "packages/loose_ready");
  const int most = dvh::zip::kMostZipEndRecords, fields = dvh::zip::kMostZipExtraFields;
  // The demo level's headers and the archive's main and end header besides the skipped ones.
  const std::uint64_t skipped = 8192 * dvh::kRarHeadersPerEntry + dvh::kRarArchiveHeaders - files.size() - 2;
  struct Row {
    const char *what, *name;
    std::string bytes;
    ImportStatus status;
  } rows[] = {
      {"records of no directory, the most", "records.zip", hz::ZipEmptyEndRecords(files, 0, most - 1, 0, 1),
       kImportInstalled},
      {"records of no directory, one more", "records.zip", hz::ZipEmptyEndRecords(files, 0, most, 0, 1),
       kImportDamaged},
      {"2,979 records declaring 65,535", "records.zip", hz::ZipEmptyEndRecords(files, 4000, 2979, 65535, most),
       kImportTooLarge},
      {"the most extra fields", "fields.zip", hz::ZipExtraFields(files, 8, fields, fields, most), kImportInstalled},
      {"16,383 fields under 8 records", "fields.zip", hz::ZipExtraFields(files, 8, 16383, 16383, most),
       kImportDamaged},
      {"the most RAR headers", "headers.rar", hz::Rar5SkippedHeaders(skipped, files), kImportInstalled},
      {"one RAR header more", "headers.rar", hz::Rar5SkippedHeaders(skipped + 1, files), kImportTooLarge},
      {"two million RAR headers", "headers.rar", hz::Rar5SkippedHeaders(2000000, files), kImportTooLarge},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    zel_test::TempDir dir("dvh-import");
    const fs::path archive = dir.path() / row.name;
    dvh_test::end_records::Write(archive, row.bytes);
    AnalyzeAndImportAlike(archive, dir.path() / "user", row.status);
    EXPECT_EQ(fs::exists(dir.path() / "user/custom_levels" / archive.stem()), row.status == kImportInstalled);
  }
}

// Sources refused before or during the copy: their status, and nothing changed anywhere in the
// temporary root but the store's (already existing) folder, which holds what it held.
TEST(LevelImport, RefusedAndHostileSourcesChangeNothing) {
  struct Case {
    const char *source;
    bool folder;
    ImportStatus status;
  };
  const Case cases[] = {
      {"hostile/hostile.zip", false, kImportUnsafePath},       {"hostile/link.zip", false, kImportUnsafePath},
      {"hostile/deep.zip", false, kImportUnsafePath},          {"hostile/case_clash.zip", false, kImportUnsafePath},
      {"hostile/file_folder.zip", false, kImportUnsafePath},   {"hostile/encrypted.zip", false, kImportUnsupportedArchive},
      {"hostile/bomb_level.zip", false, kImportDamaged},       {"hostile/short_level.zip", false, kImportDamaged},
      {"hostile/huge_level.7z", false, kImportTooLarge},       {"hostile/texts_only.zip", false, kImportNoPlayableLevel},
      {"hostile/empty.zip", false, kImportNoPlayableLevel},    {"hostile/two_packages", true, kImportSeveralLevels},
      {"hostile/linked_folder", true, kImportUnsafePath},      {"packages/data_folder_invalid.zip", false, kImportMissingFiles},
      {"hostile/nothing-here.zip", false, kImportUnreadable},  {"hostile/nothing-here", true, kImportUnreadable},
  };
  for (const Case &c : cases) {
    zel_test::TempDir dir("dvh-import");
    const fs::path user_data = dir.path() / "user";
    ASSERT_EQ(Import(kPackages / "packages/loose_ready.zip", user_data, false).status, kImportInstalled);
    const auto before = Snapshot(dir.path());
    const ImportResult result = Import(kPackages / c.source, user_data, c.folder);
    EXPECT_EQ(result.status, c.status) << c.source << ": " << result.text;
    EXPECT_EQ(Changes(before, Snapshot(dir.path())), "") << c.source;
    EXPECT_FALSE(result.log.empty()) << c.source;
  }
}

TEST(LevelImport, AnArchiveThatCannotBeOpenedIsDescribedInTheLog) {
  zel_test::TempDir dir("dvh-import");
  WriteFile(dir.path() / "fake.zip", "not an archive at all");
  const ImportResult result = Import(dir.path() / "fake.zip", dir.path() / "user", false);
  EXPECT_EQ(result.status, kImportUnsupportedArchive);
  ASSERT_GE(result.log.size(), 3u);
  EXPECT_EQ(result.log[0], "custom level import source: archive \"fake.zip\", 21 bytes");
  EXPECT_EQ(result.log[2].rfind("source SHA-256: ", 0), 0u) << result.log[2];
}

// A package folder holding a pipe, a socket or a device is refused by Import Folder and by the
// analysis alike, with the entry named and what it is; neither waits on it (under a watchdog).
TEST(LevelImport, AFolderHoldingAPipeASocketOrADeviceIsNamedByTheImportAndTheAnalysis) {
  for (const DvhOddKind kind : {DvhOddKind::Pipe, DvhOddKind::Socket, DvhOddKind::Device}) {
    const std::string what = DvhOddKindName(kind);
    SCOPED_TRACE(what);
    zel_test::TempDir dir("dvh-import-odd");
    const fs::path package = dir.path() / "Point";
    CopyPackage(kPackages / "packages/loose_ready", package);
    if (!DvhMakeOddFile((package / "odd").string(), kind)) {
      // Only a process allowed to make devices (root) can plant one; the others are made by anyone.
      ASSERT_EQ(kind, DvhOddKind::Device) << std::strerror(errno);
      std::printf("a character device is not planted: only root may make one here\n");
      continue;
    }
    const fs::path user_data = dir.path() / "user";
    ASSERT_EQ(DvhWithinSeconds(10,
                               [&] {
                                 AnalyzeLevelSource(package, {}, ArchiveLimits{});
                                 Import(package, user_data, true);
                                 return 0;
                               }),
              0)
        << "the import or the analysis waited on " << what;
    const std::string line = "refused: odd is " + what + "; a level folder holds only files and folders";
    const ImportResult imported = Import(package, user_data, true);
    EXPECT_EQ(imported.status, kImportUnreadable);
    EXPECT_EQ(imported.text, "odd");
    EXPECT_EQ(imported.odd_kind, what);
    EXPECT_NE(std::find(imported.log.begin(), imported.log.end(), line), imported.log.end())
        << testing::PrintToString(imported.log);
    const AnalysisResult analysed = AnalyzeLevelSource(package, {}, ArchiveLimits{});
    EXPECT_EQ(analysed.result.status, imported.status);
    EXPECT_EQ(analysed.result.text, imported.text);
    EXPECT_EQ(analysed.result.odd_kind, imported.odd_kind);
    EXPECT_EQ(analysed.result.log, std::vector<std::string>{line});
    EXPECT_EQ(analysed.source_type, "folder");
  }
}

TEST(LevelImport, AFolderInsideOrAroundTheStoreIsRefusedBeforeAnythingIsRead) {
  zel_test::TempDir dir("dvh-import");
  ASSERT_EQ(Import(kPackages / "packages/loose_ready.zip", dir.path(), false).status, kImportInstalled);
  const auto before = Snapshot(dir.path());
  for (const fs::path &folder : {dir.path() / "custom_levels/loose_ready", dir.path() / "custom_levels", dir.path()}) {
    const ImportResult result = Import(folder, dir.path(), true);
    EXPECT_EQ(result.status, kImportUnsafePath) << folder;
  }
  EXPECT_EQ(Changes(before, Snapshot(dir.path())), "");
}

// Killed anywhere, an import leaves the package whole with its records or not there at all; the
// next clean-up clears the rest and importing again works.
TEST(LevelImport, AnImportKilledAnywhereLeavesNoHalfPackage) {
  zel_test::TempDir whole("dvh-import");
  ASSERT_EQ(Import(kPackages / "packages/loose_ready.7z", whole.path(), false).status, kImportInstalled);
  const auto expected = SizesOf(whole.path() / "custom_levels/loose_ready");
  KillAtManyPoints(
      24, [](const fs::path &) {},
      [](const fs::path &root) { return Import(kPackages / "packages/loose_ready.7z", root, false).status == kImportInstalled; },
      [&](const fs::path &root, bool finished, int point) {
        const fs::path package = root / "custom_levels/loose_ready";
        if (finished) {
          EXPECT_TRUE(fs::exists(package)) << point;
        }
        if (fs::exists(package)) {
          const auto found = SizesOf(package);
          EXPECT_EQ(found.size(), expected.size()) << point;
          for (const auto &[key, file] : expected) {
            ASSERT_EQ(found.count(key), 1u) << key;
            EXPECT_TRUE(SameFile(package, found.at(key).path, whole.path() / "custom_levels/loose_ready", file.path)) << key;
          }
          std::string manifest;
          PackageOrigin origin;
          EXPECT_TRUE(ReadRecordFile(package / "manifest.json", 16 << 20, manifest) &&
                      ReadManifestOrigin(manifest, origin))
              << point;
        }
        CleanLevelStaging(root);
        EXPECT_EQ(Entries(root / "custom_levels"),
                  fs::exists(package) ? std::vector<std::string>{"loose_ready"} : std::vector<std::string>{})
            << point;
        if (!fs::exists(package)) {
          EXPECT_EQ(Import(kPackages / "packages/loose_ready.7z", root, false).status, kImportInstalled) << point;
        }
      });
}

const fs::path kForms = kPackages / "zip_forms";

// Seconds since `start`.
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each ZIP form beside its twin by Python's zipfile, around the demo level, for the analysis and
// the import alike: names of one value of libzip's name hash install as their twin does, a name
// one over the path limit is damaged and one at it installs, three entries on one stream are
// damaged and three of their own install, and files without folder entries install at the entry
// limit (the staged copy's check counts them as the plan did) and are too large one past it.
TEST(LevelImport, EachZipFormIsAnsweredAtOnceAndItsTwinInstalls) {
  struct Row {
    const char *form;
    ImportStatus status;
  } rows[] = {
      {"names_colliding.zip", kImportInstalled}, {"names_distinct.zip", kImportInstalled},
      {"name_over_limit.zip", kImportDamaged},   {"name_at_limit.zip", kImportInstalled},
      {"overlap.zip", kImportDamaged},           {"overlap_twin.zip", kImportInstalled},
      {"no_folders_8192.zip", kImportInstalled}, {"no_folders_8193.zip", kImportTooLarge},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.form);
    zel_test::TempDir dir("dvh-import");
    AnalyzeAndImportAlike(kForms / row.form, dir.path() / "user", row.status);
    EXPECT_EQ(fs::exists(dir.path() / "user/custom_levels" / fs::path(row.form).stem()),
              row.status == kImportInstalled);
  }
}

// A cancel through RunImport is answered within a second on every form and its twin, asked to
// stop at its first ask (inside the listing), at the middle ask of the whole import and at its
// last: the page is told Cancelled (before the temporaries go, whose removal may take longer on a
// busy disk), and nothing is left.
TEST(LevelImport, ACancelIsAnsweredWithinASecondOnEveryZipForm) {
  for (const char *form : {"names_colliding.zip", "names_distinct.zip", "name_at_limit.zip", "overlap_twin.zip",
                           "no_folders_8192.zip"}) {
    SCOPED_TRACE(form);
    zel_test::TempDir counting("dvh-import");
    int asks = 0;
    ASSERT_EQ(Import(kForms / form, counting.path(), false, nullptr, [&] { return ++asks < 0; }).status,
              kImportInstalled);
    for (const int stop_at : {1, asks / 2, asks}) {
      SCOPED_TRACE(stop_at);
      zel_test::TempDir dir("dvh-import");
      int asked = 0;
      std::chrono::steady_clock::time_point cancelled{};
      double answered = -1;
      ImportRequest request{kForms / form, dir.path(), {}, false};
      request.verdict = [&](const ImportResult &) { answered = Since(cancelled); };
      const ImportResult result = RunImport(
          request, [](const std::string &, std::int64_t, std::int64_t) {},
          [&] {
            if (++asked == stop_at) cancelled = std::chrono::steady_clock::now();
            return asked >= stop_at;
          });
      EXPECT_EQ(result.status, kImportCancelled) << result.text;
      EXPECT_GE(answered, 0.0) << "told";
      EXPECT_LT(answered, 1.0) << "seconds from the cancel to the answer";
      EXPECT_TRUE(Entries(dir.path() / "custom_levels").empty());
    }
  }
}

// RunImport hands the page's verdict hook on: it is told once, with the outcome returned, while
// a cancelled copy's staging folder still stands, and after an installation's was published.
TEST(LevelImport, RunImportTellsThePagesVerdictBeforeTheStagingGoes) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    zel_test::TempDir dir("dvh-import");
    ImportRequest request{kPackages / "packages/loose_ready.zip", dir.path(), {}, false};
    int told = 0;
    ImportResult seen;
    std::vector<std::string> staged_then, installed_then;
    request.verdict = [&](const ImportResult &result) {
      ++told;
      seen = result;
      staged_then = Named(dir.path() / "custom_levels", ".import-");
      installed_then = Named(dir.path() / "custom_levels", "loose_ready");
    };
    bool copying = false;
    const ImportResult result = RunImport(
        request,
        [&](const std::string &phase, std::int64_t, std::int64_t) { copying = phase == "Copying the level files..."; },
        [&] { return cancel && copying; });
    EXPECT_EQ(result.status, cancel ? kImportCancelled : kImportInstalled) << result.text;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(seen.status, result.status);
    EXPECT_EQ(seen.log, result.log);
    EXPECT_EQ(staged_then.size(), cancel ? 1u : 0u) << "the staging folder when told";
    EXPECT_EQ(installed_then.size(), cancel ? 0u : 1u) << "the package when told";
    EXPECT_TRUE(Named(dir.path() / "custom_levels", ".import-").empty()) << "no staging folder after";
  }
}

// The descriptors of open files, as /proc/self/fd lists them.
int OpenDescriptors() {
  int count = 0;
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) count += entry.is_symlink() ? 1 : 0;
  return count;
}

// An import holds a bounded number of descriptors whatever the number of files and folders it
// copies: a package of 600 files in 300 folders at changing depths installs in a child whose
// descriptor limit is 48 above what it holds before, and holds no more after than before.
TEST(LevelImport, AnImportOfManyFilesInstallsUnderALowDescriptorLimit) {
  zel_test::TempDir dir("dvh-import");
  const fs::path package = dir.path() / "many_folders";
  fs::copy(kPackages / "packages/loose_ready", package, fs::copy_options::recursive);
  for (int n = 0; n < 600; ++n) {
    const fs::path file = package / "docs" / ("part" + std::to_string(n / 20)) /
                          (n % 2 ? "deeper/still/" : "") / (std::to_string(n) + ".txt");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << n;
  }
  const int status = DvhWithinSeconds(60, [&] {
    const int before = OpenDescriptors();
    const struct rlimit low = {static_cast<rlim_t>(before + 48), static_cast<rlim_t>(before + 48)};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 90;
    const ImportResult result = Import(package, dir.path() / "user", true);
    if (result.status != kImportInstalled) return 10 + static_cast<int>(result.status);
    return OpenDescriptors() == before ? 0 : 91;
  });
  EXPECT_EQ(status, 0) << "10 + the status, 90: no limit set, 91: descriptors left open";
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "user/custom_levels/many_folders/docs/part29/deeper/still/599.txt"));
}

}  // namespace
