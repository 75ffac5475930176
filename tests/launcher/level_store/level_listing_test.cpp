// The listing over temporary user-data roots holding generated packages: which road each
// package takes and what each road writes, migrated and newer manifests, linked folders that
// moved or changed, level guides (also of the installed game's worlds and of levels whose guide
// names collide), the oldest file's time, the background listing with the real scan, and a
// refresh killed at many points.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "deep_path_fixture.h"
#include "background_listing.h"
#include "dvh_child_limits.h"
#include "level_import.h"
#include "level_link.h"
#include "level_listing.h"
#include "archive_reader.h"
#include "listing_record.h"
#include "package_link.h"
#include "package_manifest.h"
#include "record_file.h"
#include "store_fixture.h"

using namespace dvh;
using namespace dvh_test;

namespace {

// Each test builds a temporary root, puts a generated package into custom_levels by import, link
// or plain copy, and then runs the listing, judging it by the returned packages, their notes and
// the files left on disk. A first listing analyses the package and writes its records, and a later
// one can then be served from them, so many tests list twice or list once before they damage
// something. Others call the guide writer and the oldest-file time directly, drive the background
// listing until it reports an update, or kill a refresh part-way. The constant is what imported_at
// must equal for packages that carry no import time of their own.
constexpr std::int64_t kEpoch = 946684800;  // the time of every generated file

// A user-data root with "loose_ready" imported, and an installed game whose data folder is known.
struct Store {
  // Members are initialised in the order they are declared, and the three paths below are built
  // from this folder, so it has to stay first.
  zel_test::TempDir dir{"dvh-listing"};
  fs::path user = dir.path() / "user";
  fs::path levels = user / "custom_levels";
  fs::path game = dir.path() / "game/versions/en-116/data";

  // Only the game's side is created here. The user root and custom_levels do not exist until an
  // import, a link or a copy makes them, so a test that lists straight away lists a root that is
  // not there.
  Store() {
    fs::create_directories(game);
    WriteFile(game.parent_path() / "guest.img", "stand-in");
  }
  void ImportPoint() {
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
    // still check the size of the listing before they index into it.
    const ImportResult result =
        ImportLevelArchive(kPackages / "packages/loose_ready.zip", user, {}, ArchiveLimits{}, game);
    ASSERT_EQ(result.status, kImportInstalled) << result.text;
  }
  // A null game_data means the store's own game folder. A pointer to an empty path means that no
  // game is known, which is a different case: no guides are made and nothing is named as missing.
  std::vector<LevelPackage> List(ListingStats *stats = nullptr, const fs::path *game_data = nullptr) {
    return ListLevelPackages(user, game_data ? *game_data : game, stats, nullptr);
  }
};

TEST(Listing, AnEmptyStoreAndAnEarlyCancelListNothing) {
  Store store;
  ListingStats stats;
  // The field starts below zero so that the check for zero or more proves the listing wrote it,
  // even with no package to list. Starting from 0 would pass with the field untouched.
  stats.game_ms = -1;
  EXPECT_TRUE(store.List(&stats).empty());
  EXPECT_EQ(stats.from_record + stats.analysed, 0u);
  EXPECT_GE(stats.game_ms, 0) << "the game key is timed";
  EXPECT_FALSE(stats.cancelled);

  store.ImportPoint();
  // The flag is already set when the listing starts, so the imported package is left out. An empty
  // result then looks like that of an empty store, and only stats.cancelled tells the two apart.
  const std::atomic<bool> cancel{true};
  ListingStats cancelled;
  EXPECT_TRUE(ListLevelPackages(store.user, store.game, &cancelled, &cancel).empty());
  EXPECT_TRUE(cancelled.cancelled);
}

TEST(Listing, ARefreshWritesItsRecordsAndTheNextListingReadsOnlyThem) {
  Store store;
  store.ImportPoint();
  const fs::path package = store.levels / "loose_ready";
  ListingStats first;
  const std::vector<LevelPackage> listed = store.List(&first);
  ASSERT_EQ(listed.size(), 1u);
  // An import alone leaves nothing the listing can be served from: the first listing after it
  // still counts one package analysed and none from its record.
  EXPECT_EQ(first.analysed, 1u);
  EXPECT_EQ(first.from_record, 0u);
  const LevelPackage &p = listed[0];
  EXPECT_FALSE(p.from_listing);
  EXPECT_TRUE(p.records_written);
  EXPECT_EQ(p.source_type, "zip");
  EXPECT_EQ(p.layout_type, "loose");
  EXPECT_EQ(p.root, package);
  ASSERT_EQ(p.scenes.size(), 1u);
  EXPECT_EQ(p.scenes[0].status, kLevelReady);
  ASSERT_GE(p.notes.size(), 2u);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  // The rest of the guide note is left open, while the next note is compared whole.
  EXPECT_EQ(p.notes[0].rfind("guide of level1.scn: ", 0), 0u) << p.notes[0];
  EXPECT_EQ(p.notes[1], "layout loose, start level level1.scn");
  EXPECT_TRUE(fs::is_regular_file(package / ".runtime/guide/level1.scn.txt"));
  EXPECT_TRUE(fs::is_regular_file(package / ".runtime/listing.txt"));

  // The snapshot covers the whole temporary root and not just the package, so a write beside the
  // package or in the game folder would show up as a change too.
  const auto before = Snapshot(store.dir.path());
  ListingStats second;
  const std::vector<LevelPackage> again = store.List(&second);
  EXPECT_EQ(second.from_record, 1u);
  EXPECT_EQ(second.analysed, 0u);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].from_listing);
  // The notes come back from the record exactly as the analysis gave them, so a user reads the
  // same text on either road.
  EXPECT_EQ(again[0].notes, p.notes);
  EXPECT_EQ(again[0].imported_at, p.imported_at);
  EXPECT_EQ(again[0].scenes.size(), 1u);
  EXPECT_EQ(again[0].root, package);
  EXPECT_EQ(Changes(before, Snapshot(store.dir.path())), "") << "a listing from records writes nothing";
}

TEST(Listing, AFolderWithoutManifestIsMigratedOnceAndThenReadFromItsRecord) {
  Store store;
  CopyPackage(kPackages / "packages/loose_ready", store.levels / "old");
  // Both listings of this test get the same empty game path. The second one then differs from the
  // first only in finding a record to read.
  const fs::path none;
  std::vector<LevelPackage> listed = store.List(nullptr, &none);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].source_type, "migrated");
  // The date is that of the package's files, not the moment of the listing. The manifest written
  // by the migration must hold the same value, which is checked below.
  EXPECT_EQ(listed[0].imported_at, kEpoch);
  EXPECT_TRUE(listed[0].records_written);
  EXPECT_FALSE(fs::exists(store.levels / "old/.runtime/guide")) << "no game, no guides";
  std::string text;
  ASSERT_TRUE(ReadRecordFile(store.levels / "old/manifest.json", 16 << 20, text));
  PackageOrigin origin;
  ASSERT_TRUE(ReadManifestOrigin(text, origin));
  EXPECT_EQ(origin.source_type, "migrated");
  EXPECT_EQ(origin.source_name, "old");
  EXPECT_EQ(origin.source_hash.size(), 64u);
  EXPECT_EQ(origin.imported_at, kEpoch);
  ListingStats stats;
  listed = store.List(&stats, &none);
  EXPECT_EQ(stats.from_record, 1u);
  EXPECT_EQ(listed[0].source_type, "migrated");
}

// A named pipe where a record belongs is no record, and reading it never waits for a writer.
TEST(Listing, ARecordThatIsANamedPipeIsReadAsNone) {
  Store store;
  CopyPackage(kPackages / "packages/loose_ready", store.levels / "piped");
  const fs::path manifest = store.levels / "piped/manifest.json";
  // mkfifo fails when the name is already taken, so the place is cleared first. Removing a file
  // that is not there is no error.
  fs::remove(manifest);
  ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
  std::string text = "unset";
  EXPECT_FALSE(ReadRecordFile(manifest, 16 << 20, text));
  const fs::path none;
  EXPECT_EQ(store.List(nullptr, &none).size(), 1u) << "the package is listed from its files";
}

// What cannot be read in an installed package, a record or a file of its own, is never taken for
// package data nor written over: the level stays Ready, the manifest keeps its bytes, what was
// planted stays where it is, and one note (the page logs each once) names it in each listing.
TEST(Listing, WhatCannotBeReadInAPackageIsNamedOnceAndLeftAsItIs) {
  // SIGALRM ends the process by default. One alarm of 120 seconds spans all the rows together, and
  // the destructor cancels it on each way out of the test, a failed ASSERT included, so that it
  // cannot strike a later test.
  struct Watchdog {
    Watchdog() { ::alarm(120); }  // a read that waits on a pipe ends the program instead of hanging it
    ~Watchdog() { ::alarm(0); }
  } watchdog;
  enum Kind { kPipe, kLinkToPipe, kLinkToZero, kLoop, kFolder };
  const struct {
    // This is both the path below the package where the obstacle is planted and the text searched
    // for in the notes, so a note must spell the path exactly this way to be counted.
    const char *place;
    Kind kind;
    bool record;  // one of the launcher's own records
  } rows[] = {
      {"manifest.json", kPipe, true},           {"manifest.json", kLinkToPipe, true},
      {"manifest.json", kLinkToZero, true},     {"manifest.json", kLoop, true},
      {"manifest.json", kFolder, true},         {"runtime.map", kPipe, true},
      {"external.link", kPipe, true},           {".runtime/listing.txt", kPipe, true},
      {".runtime/guide/level1.scn.txt", kPipe, true}, {"notes.txt", kPipe, false},
      {"notes.txt", kLinkToPipe, false},        {"notes.txt", kLinkToZero, false},
      {"maps/notes.txt", kPipe, false},         {"maps/notes.txt", kLinkToPipe, false},
      {"notes.new", kPipe, false},  // named like a temporary, of no record
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.place) + " kind " + std::to_string(row.kind));
    Store store;
    store.ImportPoint();
    const fs::path package = store.levels / "loose_ready";
    // This listing has to run before anything is planted: it writes the records that the rows then
    // replace. The manifest's bytes are read after it, so they are those of a listed package and
    // not those of a fresh import.
    ASSERT_EQ(store.List().size(), 1u);
    const std::string manifest = zel_test::ReadAll((package / "manifest.json").string());
    ASSERT_FALSE(manifest.empty());

    const fs::path planted = package / row.place;
    const fs::path outside = store.dir.path() / "outside.pipe";
    ASSERT_EQ(::mkfifo(outside.c_str(), 0600), 0);
    std::error_code ec;
    // Some of the places may hold nothing yet, and the error code keeps that from throwing. The
    // parent folder is created for the same reason, as for maps/notes.txt.
    fs::remove(planted, ec);
    fs::create_directories(planted.parent_path());
    switch (row.kind) {
      case kPipe: ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0); break;
      case kLinkToPipe: fs::create_symlink(outside, planted); break;
      case kLinkToZero: fs::create_symlink("/dev/zero", planted); break;
      // The link's target is its own file name, resolved in its own folder: manifest.json points
      // to manifest.json. Opening it fails with too many levels of links instead of finding a
      // file.
      case kLoop: fs::create_symlink(planted.filename(), planted); break;
      case kFolder: fs::create_directory(planted); break;
    }
    // symlink_status looks at the link itself. Following it would report the pipe or device behind
    // it and would fail on the loop, and a link replaced by what it points to could go unnoticed.
    const fs::file_type type = fs::symlink_status(planted).type();

    // The second round shows that the first one neither cleared the obstacle nor used up its note:
    // the note is there once more, whether the package was analysed again or read from its record.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("listing " + std::to_string(round));
      const std::vector<LevelPackage> listed = store.List();
      ASSERT_EQ(listed.size(), 1u);
      const LevelPackage &p = listed[0];
      ASSERT_EQ(p.scenes.size(), 1u);
      EXPECT_EQ(p.scenes[0].status, kLevelReady);
      EXPECT_EQ(p.layout_type, "loose");
      std::vector<std::string> naming;
      for (const std::string &note : p.notes)
        if (note.find(row.place) != std::string::npos) naming.push_back(note);
      EXPECT_EQ(naming.size(), 1u) << ::testing::PrintToString(p.notes);
      EXPECT_EQ(fs::symlink_status(planted).type(), type) << "what was planted is left in place";
      // In the manifest rows the manifest is itself the obstacle. Reading it here could wait on
      // the pipe or never reach the end of /dev/zero, so its bytes are compared only in the other
      // rows.
      if (std::string(row.place) != "manifest.json") {
        EXPECT_EQ(zel_test::ReadAll((package / "manifest.json").string()), manifest);
      }
      // An unreadable record stops the records from being written, and the note about the manifest
      // comes last. An unreadable file of the package's own has no such effect: the records are
      // written or read as usual, and the origin is still zip.
      if (row.record) {
        EXPECT_FALSE(p.records_written);
        EXPECT_EQ(p.notes.back(), "its manifest could not be written: the package is read by its folders alone");
      } else {
        EXPECT_TRUE(p.records_written || p.from_listing);
        EXPECT_EQ(p.source_type, "zip") << "the manifest's origin still holds";
      }
    }
  }
}

// How many entries the folder reader lists below `folder` (files, folders and links alike).
std::size_t EntriesBelow(const fs::path &folder) {
  ArchiveLimits limits;
  // This is 1,048,576 entries, far above the 8,192 under test, so the helper can still count a
  // folder that the listing itself refuses.
  limits.max_entries = 1u << 20;
  ArchiveError error = ArchiveError::None;
  const auto reader = OpenFolder(folder, limits, error, OddFiles::List);
  // A folder that cannot be opened counts as 0 entries.
  return reader ? reader->entries.size() : 0;
}

// Adds empty files below `folder`/extra until the folder reader lists `total` entries there.
void FillTo(const fs::path &folder, std::size_t total) {
  // The folder extra is an entry too, so it must exist before the count is taken, or the total
  // would end one too high.
  fs::create_directories(folder / "extra");
  // i runs over the wanted total and n over the files added by this call. With 10 entries present
  // and a total of 8192 it writes f0_10.txt to f8181_8191.txt, and a later call for 8193 adds only
  // f0_8192.txt. The i in the name keeps a second call from overwriting files of the first, which
  // would leave the count unchanged. A total already reached adds nothing.
  for (std::size_t i = EntriesBelow(folder), n = 0; i < total; ++i, ++n)
    WriteFile(folder / "extra" / ("f" + std::to_string(n) + "_" + std::to_string(i) + ".txt"), "");
}

// A package past the listing's limits is listed as its last listing had it, with one note naming
// the limit, and not one of its records is written: its entries at the limit (8,192) and one
// past it, and its deepest path at the longest the system opens and one byte past it.
TEST(Listing, APackagePastTheListingsLimitsKeepsItsLevelsAndSaysWhich) {
  // The space at the end of the prefix matters: it matches the notes about limits, while the note
  // that starts with "its folder's levels changed" is not counted.
  const auto limit_notes = [](const LevelPackage &p) {
    int n = 0;
    for (const std::string &note : p.notes)
      if (note.rfind("its folder ", 0) == 0) ++n;
    return n;
  };
  // The package must have been listed within the limits before, since the levels expected here
  // come from that listing's record. The manifest and .runtime are captured just before the call.
  // For a linked package, pass its folder in custom_levels, where the records are, and not the
  // linked folder.
  const auto expect_kept = [&](Store &store, const fs::path &package, const char *note) {
    const std::string manifest = zel_test::ReadAll(package / "manifest.json");
    const auto before = Snapshot(package / ".runtime");
    const std::vector<LevelPackage> listed = store.List();
    ASSERT_EQ(listed.size(), 1u);
    const LevelPackage &p = listed[0];
    ASSERT_EQ(p.scenes.size(), 1u) << "the levels of its last listing";
    EXPECT_EQ(p.scenes[0].name, "level1.scn");
    EXPECT_EQ(p.layout_type, "loose");
    EXPECT_FALSE(p.records_written);
    EXPECT_EQ(limit_notes(p), 1);
    EXPECT_NE(std::find(p.notes.begin(), p.notes.end(), std::string(note)), p.notes.end())
        << testing::PrintToString(p.notes);
    EXPECT_EQ(zel_test::ReadAll(package / "manifest.json"), manifest) << "the manifest is not rewritten";
    EXPECT_EQ(Changes(before, Snapshot(package / ".runtime")), "") << "no record is rewritten";
  };
  // Besides checking a package within the limits, this leaves behind the records that expect_kept
  // relies on, so it has to be called first.
  const auto expect_listed = [&](Store &store) {
    const std::vector<LevelPackage> listed = store.List();
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed[0].scenes.size(), 1u);
    EXPECT_TRUE(listed[0].records_written);
    EXPECT_EQ(limit_notes(listed[0]), 0) << testing::PrintToString(listed[0].notes);
  };
  {
    SCOPED_TRACE("entries");
    Store store;
    store.ImportPoint();
    const fs::path package = store.levels / "loose_ready";
    // This listing runs before the folder is filled, so the files it writes are already on disk
    // when FillTo counts. Were they added afterwards, they could push a folder filled to exactly
    // 8192 past the limit.
    expect_listed(store);
    FillTo(package, 8192);
    expect_listed(store);
    FillTo(package, 8193);
    expect_kept(store, package,
                "its folder holds more than 8192 entries, the most the listing reads: the levels of its last "
                "listing are shown and its records are kept");
  }
  {
    SCOPED_TRACE("entries of a linked folder");
    Store store;
    const fs::path linked = store.dir.path() / "downloads/Linked Point";
    CopyPackage(kPackages / "packages/loose_ready", linked);
    const LinkResult link = LinkLevelFolder(linked, store.user, {}, ArchiveLimits{}, store.game);
    ASSERT_EQ(link.status, kImportLinked) << link.text;
    ASSERT_EQ(link.linked_ids.size(), 1u);
    // The folder in the store is taken from the id the link returned and not from the name of the
    // linked folder, so the test does not depend on how "Linked Point" becomes an id.
    const fs::path package = store.levels / link.linked_ids[0];
    expect_listed(store);
    // The files are added to the linked folder and none to the package's folder in the store, so
    // the limit is shown to apply to what the link leads to.
    FillTo(linked, 8192);
    expect_listed(store);
    FillTo(linked, 8193);
    expect_kept(store, package,
                "its folder holds more than 8192 entries, the most the listing reads: the levels of its last "
                "listing are shown and its records are kept");
    EXPECT_TRUE(store.List().at(0).linked) << "still shown as the link it is";
  }
  // A walk that fails part-way, in the package's own folder or in a linked one, as root too: the
  // levels read before the failure are no listing of the package.
  for (const bool linked : {false, true})
  for (const int past : {0, 1}) {
    SCOPED_TRACE(past ? "a path one byte past the longest" : "a path of the longest");
    SCOPED_TRACE(linked ? "in a linked folder" : "in the package folder");
    Store store;
    fs::path package = store.levels / "loose_ready";
    // folder is where the deep path grows and package is where the records are. They are the same
    // place for an imported package and part ways only for a linked one.
    fs::path folder = package;
    if (linked) {
      folder = store.dir.path() / "downloads/Linked Point";
      CopyPackage(kPackages / "packages/loose_ready", folder);
      const LinkResult link = LinkLevelFolder(folder, store.user, {}, ArchiveLimits{}, store.game);
      ASSERT_EQ(link.status, kImportLinked) << link.text;
      ASSERT_EQ(link.linked_ids.size(), 1u);
      package = store.levels / link.linked_ids[0];
    } else {
      store.ImportPoint();
    }
    expect_listed(store);
    // Folders of 200-byte names, and a file whose full path is 4,095 bytes (or 4,096).
    ASSERT_TRUE(dvh_test::MakeDeepFile(folder / "deep", past));
    // Linux counts the closing null byte in its limit of 4,096, so a path of 4,095 bytes can still
    // be opened and must be listed as usual, while one byte more makes the walk fail.
    if (past)
      expect_kept(store, package,
                  "its folder holds a folder nested too deep: a path longer than 4095 bytes, the longest the system "
                  "opens: the levels of its last listing are shown and its records are kept");
    else
      expect_listed(store);
    EXPECT_EQ(store.List().at(0).linked, linked);
    // The tree is shortened before it is removed: a path this long cannot be removed by name.
    ASSERT_TRUE(dvh_test::ShortenDeepPath(folder / "deep"));
  }
}

TEST(Listing, ANewerManifestIsNeverOverwrittenAndThePackageIsReadEveryTime) {
  Store store;
  CopyPackage(kPackages / "packages/loose_ready", store.levels / "future");
  const std::string newer = "{\"schema_version\": 2, \"package_id\": \"future\"}";
  WriteFile(store.levels / "future/manifest.json", newer);
  // No listing record is written for such a package, so the second round has to analyse it again
  // just like the first.
  for (int round = 0; round < 2; ++round) {
    ListingStats stats;
    const std::vector<LevelPackage> listed = store.List(&stats);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(stats.analysed, 1u) << round;
    EXPECT_FALSE(listed[0].records_written);
    EXPECT_EQ(listed[0].imported_at, kEpoch) << "the oldest file's time";
    EXPECT_EQ(listed[0].notes.back(), "its manifest could not be written: the package is read by its folders alone");
  }
  EXPECT_EQ(zel_test::ReadAll((store.levels / "future/manifest.json").string()), newer);
  // Leaving the manifest alone is not enough: the listing record and runtime.map are held back as
  // well, so nothing beside the newer manifest describes the package by older rules.
  EXPECT_FALSE(fs::exists(store.levels / "future/.runtime/listing.txt"));
  EXPECT_FALSE(fs::exists(store.levels / "future/runtime.map"));
}

TEST(Listing, ALinkedFolderThatMovedIsListedFromItsLastRecordAndNothingIsWritten) {
  Store store;
  const fs::path linked = store.dir.path() / "downloads/Point";
  CopyPackage(kPackages / "packages/loose_ready", linked);
  const LinkResult link = LinkLevelFolder(linked, store.user, {}, ArchiveLimits{}, store.game);
  ASSERT_EQ(link.status, kImportLinked) << link.text;
  ASSERT_EQ(link.linked_ids, std::vector<std::string>{"Point"});

  // This listing must come before the folder is moved. It writes the record from which the levels
  // are shown once the link leads nowhere.
  std::vector<LevelPackage> listed = store.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].linked);
  EXPECT_EQ(listed[0].root, linked);
  EXPECT_EQ(listed[0].source_type, "external");
  ASSERT_EQ(listed[0].scenes.size(), 1u);

  fs::rename(linked, store.dir.path() / "downloads/Moved");
  const auto before = Snapshot(store.dir.path());
  for (int round = 0; round < 2; ++round) {
    listed = store.List();
    ASSERT_EQ(listed.size(), 1u);
    const LevelPackage &p = listed[0];
    EXPECT_FALSE(p.available);
    EXPECT_TRUE(p.linked);
    EXPECT_TRUE(p.from_listing);
    EXPECT_EQ(p.source_type, "external");
    // The root stays the path held by the link. The listing does not search for the folder under
    // its new name.
    EXPECT_EQ(p.root, linked);
    EXPECT_EQ(p.scenes.size(), 1u) << "the levels of its last record";
  }
  EXPECT_EQ(Changes(before, Snapshot(store.dir.path())), "");

  // Never listed before: no levels at all.
  fs::remove(store.levels / "Point/.runtime/listing.txt");
  // With the record gone the link still brings the package into the listing, but nothing is left
  // to tell which levels it had.
  listed = store.List();
  EXPECT_FALSE(listed[0].available);
  EXPECT_TRUE(listed[0].scenes.empty());
}

// Each record the listing writes, over a pipe, a link or a folder at its temporary's name: the
// listing ends at once (under a watchdog), the pipe and the link are replaced (never written
// through) and the folder keeps that record from being written, each with one note of that
// listing only.
TEST(Listing, EveryRecordItWritesReplacesOrRefusesWhatStandsAtItsTemporary) {
  enum Obstacle { kPipe, kLink, kFolder };
  const char *const kRecords[] = {"manifest.json", "runtime.map", ".runtime/worlds.txt", ".runtime/listing.txt",
                                  ".runtime/guide/level1.scn.txt", "external.link"};
  for (const char *record : kRecords) {
    for (const Obstacle obstacle : {kPipe, kLink, kFolder}) {
      SCOPED_TRACE(record);
      SCOPED_TRACE(obstacle == kPipe ? "a named pipe" : obstacle == kLink ? "a link" : "a folder");
      Store store;
      // Only a linked package has an external.link, so that record needs its own setup, with its
      // package folder named Point.
      const bool linked = std::string(record) == "external.link";
      const fs::path folder = store.dir.path() / "downloads/Point";
      if (linked) {
        CopyPackage(kPackages / "packages/loose_ready", folder);
        ASSERT_EQ(LinkLevelFolder(folder, store.user, {}, ArchiveLimits{}, store.game).status, kImportLinked);
      } else {
        store.ImportPoint();
      }
      const fs::path package = store.levels / (linked ? "Point" : "loose_ready");
      ASSERT_EQ(store.List().size(), 1u);
      // This proves that an ordinary listing does write the record. Without it, a record that is
      // never written would make the folder case pass for no reason.
      ASSERT_TRUE(fs::is_regular_file(package / record));
      // The record is due again: gone, or for the link a level more in the linked folder.
      if (linked)
        fs::copy_file(folder / "level1.scn", folder / "level2.scn");
      else
        fs::remove(package / record);
      // While its listing record stands, a package may be served from it and no other record
      // written. Removing it makes the listing analyse the package, so that it comes to the
      // temporary under test. In the row for listing.txt it is already gone, which is no error.
      fs::remove(package / ".runtime/listing.txt");
      const fs::path temporary = package / (std::string(record) + ".new");
      WriteFile(store.dir.path() / "outside", "not a record");
      if (obstacle == kPipe) {
        ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
      }
      if (obstacle == kLink) fs::create_symlink(store.dir.path() / "outside", temporary);
      // The folder is given something inside because a plain remove deletes an empty folder but
      // fails on a full one. The inner folder also shows afterwards that nothing was cleared out.
      if (obstacle == kFolder) fs::create_directories(temporary / "inside");
      const fs::path said = store.dir.path() / "notes";
      // The notes are handed over in a file, which is closed when the lambda returns, so the
      // checks below read them from disk. 200 plus the signal's number, 214 on Linux, is the
      // result that means the time ran out, and it is told apart from other failures.
      const int listed = DvhWithinSeconds(20, [&] {
        std::ofstream out(said);
        const std::vector<LevelPackage> packages = store.List();
        for (const std::string &note : packages.at(0).notes) out << note << "\n";
        return 0;
      });
      ASSERT_NE(listed, 200 + SIGALRM) << "the listing waited on " << temporary;
      ASSERT_EQ(listed, 0);
      const std::string notes = zel_test::ReadAll(said);
      const std::string name = std::string(record) + ".new";
      const std::string line =
          obstacle == kFolder
              ? name + " is a folder, not a record the launcher wrote: " + record + " is not written while it stands"
              : name + " was " + (obstacle == kPipe ? "a named pipe" : "a symbolic link") +
                    ", not a record the launcher wrote: it was replaced";
      // The line break is part of the search, so the note must end where the expected text ends
      // and cannot carry on with something more.
      EXPECT_NE(notes.find(line + "\n"), std::string::npos) << line << "\nin\n" << notes;
      std::size_t naming = 0;
      // The search goes on one character after each hit and counts how often the temporary's name
      // appears. Exactly one hit means that no second note repeats the complaint.
      for (std::size_t at = notes.find(name); at != std::string::npos; at = notes.find(name, at + 1)) ++naming;
      EXPECT_EQ(naming, 1u) << "one line names what stood there";
      if (linked) {
        // Two truths are compared here: the note about the link must be present when a folder
        // stands in the way and absent when the obstacle could be replaced.
        EXPECT_EQ(notes.find("its link could not be updated\n") != std::string::npos, obstacle == kFolder) << notes;
      }
      EXPECT_EQ(zel_test::ReadAll(store.dir.path() / "outside"), "not a record");
      if (obstacle == kFolder) {
        EXPECT_TRUE(fs::is_directory(temporary / "inside"));
        // The old external.link was not removed above, since its update was brought about by a new
        // level, so it still exists when the new one cannot be written. The other records were
        // removed and must stay away.
        if (!linked) {
          EXPECT_FALSE(fs::exists(package / record));
        }
      } else {
        // The status is taken without following links, so a record that had become a link to a
        // regular file would fail here. In the same way, the next check would notice a temporary
        // left behind as a broken link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(package / record))) << "the record was written";
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        // Said by the listing that replaced it, not kept in the record a later listing reads.
        const std::vector<LevelPackage> again = store.List();
        EXPECT_EQ(testing::PrintToString(again.at(0).notes).find(name), std::string::npos);
      }
    }
  }
}

TEST(Listing, ChangedLevelsOfALinkedFolderUpdateItsIdentity) {
  Store store;
  const fs::path linked = store.dir.path() / "downloads/Point";
  CopyPackage(kPackages / "packages/loose_ready", linked);
  ASSERT_EQ(LinkLevelFolder(linked, store.user, {}, ArchiveLimits{}, store.game).status, kImportLinked);
  const std::string saves_note =
      "its folder's levels changed since they were last read: a save of a level that is gone cannot be loaded";
  PackageLink before;
  ASSERT_TRUE(ReadPackageLink(store.levels / "Point", before));
  ASSERT_FALSE(before.identity.empty());

  // A second level changes the set of levels in the folder, and with it the identity, while the
  // path in the link stays as it was.
  fs::copy_file(linked / "level1.scn", linked / "level2.scn");
  std::vector<LevelPackage> listed = store.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].notes.at(0), saves_note);
  PackageLink after;
  ASSERT_TRUE(ReadPackageLink(store.levels / "Point", after));
  EXPECT_NE(after.identity, before.identity);
  EXPECT_EQ(after.path, before.path);

  // A link record that held no identity takes one without the note.
  after.identity.clear();
  ASSERT_TRUE(WritePackageLink(store.levels / "Point", after));
  // The folder is back to the one level it had at first, so the identity must come out equal to
  // the first one: it follows from the levels and not from when or how often they were read. Had
  // the link kept the identity of two levels, this change would have brought the note.
  fs::remove(linked / "level2.scn");
  listed = store.List();
  for (const std::string &note : listed[0].notes) EXPECT_NE(note, saves_note);
  ASSERT_TRUE(ReadPackageLink(store.levels / "Point", after));
  EXPECT_EQ(after.identity, before.identity);
}

TEST(Listing, ALevelOnAWorldOfTheInstalledGameGetsItsGuideFromTheGame) {
  Store store;
  // The world's files go to the game's data folder and the package gets only its scene, so the
  // world can be found nowhere but in the game.
  for (const char *file : {"world1.grf", "world1-130.pid", "world1-130.swp"})
    fs::copy_file(kPackages / "packages/loose_ready" / file, store.game / file);
  WriteFile(store.dir.path() / "src/Scene Only/level1.scn",
            zel_test::ReadAll((kPackages / "packages/loose_ready/level1.scn").string()));
  const ImportResult result =
      ImportLevelFolder(store.dir.path() / "src/Scene Only", store.user, {}, ArchiveLimits{}, store.game);
  ASSERT_EQ(result.status, kImportInstalled) << result.text;
  const std::vector<LevelPackage> listed = store.List();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0].scenes.size(), 1u);
  bool of_game = false;
  for (const LevelResource &resource : listed[0].scenes[0].resources)
    of_game = of_game || (resource.type == "GRF" && resource.place == kInstalledGame);
  EXPECT_TRUE(of_game);
  EXPECT_EQ(listed[0].notes.at(0).rfind("guide of level1.scn: ", 0), 0u) << listed[0].notes.at(0);
  EXPECT_TRUE(fs::is_regular_file(store.levels / "Scene Only/.runtime/guide/level1.scn.txt"));
}

// A level whose world the package lacks and the installed game no longer holds is listed with
// what it misses, in its notes and in its manifest; a listing with no game to look in names
// nothing as missing.
TEST(Listing, ALevelMissingRequiredFilesNamesThemOnlyWhenAGameIsKnown) {
  Store store;
  for (const char *file : {"world1.grf", "world1-130.pid", "world1-130.swp"})
    fs::copy_file(kPackages / "packages/loose_ready" / file, store.game / file);
  WriteFile(store.dir.path() / "src/Scene Only/level1.scn",
            zel_test::ReadAll((kPackages / "packages/loose_ready/level1.scn").string()));
  ASSERT_EQ(ImportLevelFolder(store.dir.path() / "src/Scene Only", store.user, {}, ArchiveLimits{}, store.game).status,
            kImportInstalled);
  // The world is present during the import and taken away only afterwards, so it is the listing
  // that has to notice what is missing.
  for (const char *file : {"world1.grf", "world1-130.pid", "world1-130.swp"}) fs::remove(store.game / file);
  const auto missing_notes = [](const LevelPackage &package) {
    std::vector<std::string> found;
    for (const std::string &note : package.notes)
      if (note.rfind("missing required: ", 0) == 0) found.push_back(note);
    return found;
  };
  // This cuts the list out of the manifest from its key to the first closing bracket, both
  // included, so an empty list reads "missing_required": [] in full. A manifest without the key
  // gives "none", which cannot be mistaken for an empty list.
  const auto manifest_missing = [&] {
    std::string text;
    EXPECT_TRUE(ReadRecordFile(store.levels / "Scene Only/manifest.json", 16 << 20, text));
    const std::size_t at = text.find("\"missing_required\": [");
    return at == std::string::npos ? std::string("none") : text.substr(at, text.find(']', at) - at + 1);
  };

  std::vector<LevelPackage> listed = store.List();
  ASSERT_EQ(listed.size(), 1u);
  const std::vector<std::string> with_game = missing_notes(listed[0]);
  ASSERT_FALSE(with_game.empty());
  EXPECT_NE(with_game[0].find("level1.scn: world1.grf"), std::string::npos) << with_game[0];
  EXPECT_NE(manifest_missing().find("world1.grf"), std::string::npos) << manifest_missing();

  // The same package is now listed with no game known. The manifest must be written again with an
  // empty list, so names found by the listing before do not linger.
  const fs::path no_game;
  listed = store.List(nullptr, &no_game);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(missing_notes(listed[0]).empty());
  EXPECT_EQ(manifest_missing(), "\"missing_required\": []");
}

// Scenes made by hand over one world, for the guide writer alone.
LevelScene SceneOn(const std::string &name, const std::string &world_place, LevelState status = kLevelReady) {
  LevelScene scene;
  scene.name = name;
  // With LVL1/Beach.scn this gives Beach.scn. A name without a slash works too: npos plus 1 wraps
  // to 0, and the whole name is kept.
  scene.file_name = name.substr(name.find_last_of('/') + 1);
  scene.status = status;
  // The scene is valid even when it is made as damaged, so it is the status alone that keeps
  // Skipped.scn from getting a guide.
  scene.valid = true;
  scene.resources.push_back({"SCN", scene.file_name, name, ""});
  scene.resources.push_back({"GRF", "world1.grf", world_place, ""});
  return scene;
}

TEST(Listing, GuidesAreWrittenOncePerNameBeneathThePackageFolder) {
  zel_test::TempDir dir("dvh-guides");
  const fs::path root = dir.path() / "package", folder = root;
  CopyPackage(kPackages / "packages/loose_ready", root);
  // Six scenes give four notes. The two beach scenes share a guide name once it is in lower case,
  // so neither is written and each note names the other. Cave is limited but still gets its guide,
  // and Gone has no readable world. Skipped is damaged and Bare has no place for its world, and
  // both are passed over without a note.
  const std::vector<LevelScene> scenes = {
      SceneOn("LVL1/Beach.scn", "world1.grf"), SceneOn("LVL2/beach.SCN", "world1.grf"),
      SceneOn("Cave.scn", "world1.grf", kLevelLimited), SceneOn("Gone.scn", "gone.grf"),
      SceneOn("Skipped.scn", "world1.grf", kLevelDamaged), SceneOn("Bare.scn", "")};
  std::vector<std::string> notes = WriteGuides(root, folder, fs::path(), scenes, false);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0], "guide of Beach.scn: not written, LVL2/beach.SCN has the same guide name beach.scn.txt");
  EXPECT_EQ(notes[1], "guide of beach.SCN: not written, LVL1/Beach.scn has the same guide name beach.scn.txt");
  EXPECT_EQ(notes[2].rfind("guide of Cave.scn: ", 0), 0u);
  EXPECT_EQ(notes[3], "guide of Gone.scn: world1.grf could not be read");
  EXPECT_FALSE(fs::exists(folder / ".runtime/guide/beach.scn.txt"));
  EXPECT_TRUE(fs::is_regular_file(folder / ".runtime/guide/cave.scn.txt"));
  EXPECT_FALSE(fs::exists(folder / ".runtime/guide/skipped.scn.txt"));

  // Only the missing ones: an existing guide is left alone without a note.
  const auto before = Snapshot(folder / ".runtime");
  notes = WriteGuides(root, folder, fs::path(), {scenes[2]}, true);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(Changes(before, Snapshot(folder / ".runtime")), "");

  // A guide folder that became a link is never written through, nor is a world read through one.
  fs::remove_all(folder / ".runtime/guide");
  fs::create_directories(dir.path() / "outside");
  fs::create_directory_symlink(dir.path() / "outside", folder / ".runtime/guide");
  notes = WriteGuides(root, folder, fs::path(), {scenes[2]}, false);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "guide of Cave.scn: could not be written");
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
  fs::create_directories(root / "sub");
  // via leads back to the package, so via/world1.grf does reach the real world file. The refusal
  // therefore comes from the link in the path and not from a file that is absent.
  fs::create_directory_symlink(root, root / "via");
  notes = WriteGuides(root, folder, fs::path(), {SceneOn("Via.scn", "via/world1.grf")}, false);
  EXPECT_EQ(notes.at(0), "guide of Via.scn: world1.grf could not be read");

  // A package folder removed meanwhile is not brought back by its guides.
  const fs::path gone = dir.path() / "removed";
  notes = WriteGuides(root, gone, fs::path(), {scenes[2]}, false);
  EXPECT_EQ(notes.at(0), "guide of Cave.scn: could not be written");
  EXPECT_FALSE(fs::exists(gone));
}

TEST(Listing, OldestFileRoundsToTheNearestSecondHalvesToEven) {
  zel_test::TempDir dir("dvh-oldest");
  EXPECT_EQ(OldestFile(dir.path(), {}), 0);
  struct Case {
    std::int64_t seconds;
    long nanos;
    std::int64_t expected;
  };
  // Exact halves go to the even second: 1000.5 becomes 1000 and 1001.5 becomes 1002. Other
  // fractions go to the nearest, so 1000.4 gives 1000 and 1000.6 gives 1001.
  for (const Case &c : {Case{1000, 400000000, 1000}, Case{1000, 500000000, 1000}, Case{1001, 500000000, 1002},
                        Case{1000, 600000000, 1001}, Case{1000, 0, 1000}}) {
    // The file is written before its time is set, as writing would move the modification time to
    // the present.
    WriteFile(dir.path() / "f", "x");
    const struct timespec times[2] = {{c.seconds, c.nanos}, {c.seconds, c.nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "f").c_str(), times, 0), 0);
    EXPECT_EQ(OldestFile(dir.path(), {{"f", 1}}), c.expected) << c.seconds << "." << c.nanos;
  }
  WriteFile(dir.path() / "g", "x");
  const struct timespec older[2] = {{500, 0}, {500, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "g").c_str(), older, 0), 0);
  // f still has the time of the last case, 1000, and g is older with 500. The missing file between
  // them is skipped: it neither counts as time 0 nor ends the search.
  EXPECT_EQ(OldestFile(dir.path(), {{"f", 1}, {"missing", 1}, {"g", 1}}), 500);
  // When none of the listed files can be found the answer is 0, the same as for an empty list.
  EXPECT_EQ(OldestFile(dir.path(), {{"missing", 1}}), 0);
}

TEST(Listing, TheBackgroundListingRunsTheRealScan) {
  Store store;
  store.ImportPoint();
  LevelListing listing(ScanLevels);
  const ListingRequest request{store.user, store.game};
  ListingStatus status;
  // The listing is polled as a page would do it, once per frame. With a sleep of 1 ms each, 10,000
  // frames allow at least ten seconds for the scan, and the loop ends as soon as an update is
  // reported.
  for (int frame = 0; frame < 10000 && !status.updated; ++frame) {
    status = listing.Advance(request);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(status.updated);
  ASSERT_EQ(listing.current.packages.size(), 1u);
  EXPECT_EQ(listing.current.packages[0].id, "loose_ready");
  EXPECT_EQ(listing.current.stats.analysed, 1u);
  EXPECT_GT(listing.current.total_ms, 0);
  // The total spans the whole scan, so it cannot be shorter than the part spent on analysing.
  EXPECT_GE(listing.current.total_ms, listing.current.stats.analysed_ms);
}

// What a user sees of an import and the two listings after it, printed for the record: the
// import log's result line, the package folder's tree, and both listings' counts and times in
// the page's log line.
TEST(Listing, AnImportedZipIsListedTwiceTheSecondTimeFromItsRecord) {
  Store store;
  const ImportResult result =
      ImportLevelArchive(kPackages / "packages/island.zip", store.user, {}, ArchiveLimits{}, store.game);
  ASSERT_EQ(result.status, kImportInstalled) << result.text;
  std::printf("import: %s\n", result.log.back().c_str());
  // The tree is printed before the first listing, so it shows what the import alone put on disk.
  for (const auto &entry : fs::recursive_directory_iterator(store.levels))
    std::printf("tree: %s%s\n", entry.path().lexically_relative(store.levels).c_str(), entry.is_directory() ? "/" : "");
  const std::atomic<bool> cancel{false};
  std::vector<ListingStats> runs;
  for (int round = 0; round < 2; ++round) {
    const Listing listing = ScanLevels({store.user, store.game}, cancel);
    ASSERT_EQ(listing.packages.size(), 1u);
    const ListingStats &s = listing.stats;
    std::printf("custom levels: %zu package(s) in %s, %zu from their listing record (%.2f ms), %zu analysed (%.2f ms), "
                "game files %.2f ms, total %.2f ms\n",
                listing.packages.size(), store.levels.c_str(), static_cast<std::size_t>(s.from_record), s.from_record_ms,
                static_cast<std::size_t>(s.analysed), s.analysed_ms, s.game_ms, listing.total_ms);
    runs.push_back(s);
  }
  EXPECT_EQ(runs[0].analysed, 1u);
  EXPECT_EQ(runs[1].from_record, 1u);
  EXPECT_EQ(runs[1].analysed, 0u);
}

// A refresh killed anywhere leaves each record with its old text or its new one, never half;
// the next listing then lists the package as an unbroken one.
TEST(Listing, ARefreshKilledAnywhereLeavesEveryRecordOldOrNew) {
  // This store goes through one listing without being killed, and its records are the texts the
  // killed runs are compared with. Its package folder is called old as in those runs, because a
  // migrated manifest takes its source name from the folder.
  Store whole;
  CopyPackage(kPackages / "packages/loose_ready", whole.levels / "old");
  ASSERT_EQ(whole.List().size(), 1u);
  const auto text_of = [](const fs::path &root, const char *record) {
    return zel_test::ReadAll((root / "custom_levels/old" / record).string());
  };
  const char *const records[] = {"manifest.json", "runtime.map", ".runtime/listing.txt",
                                 ".runtime/guide/level1.scn.txt", ".runtime/worlds.txt"};
  // The callbacks are a setup that builds a fresh root, the refresh to be killed, and a check of
  // what it left. The setup copies a folder without a manifest, so no record exists beforehand and
  // a record is either absent or must be complete.
  KillAtManyPoints(
      24,
      [&](const fs::path &root) {
        CopyPackage(kPackages / "packages/loose_ready", root / "custom_levels/old");
        fs::create_directories(root / "game/versions/en-116/data");
      },
      [](const fs::path &root) {
        return ListLevelPackages(root, root / "game/versions/en-116/data", nullptr, nullptr).size() == 1;
      },
      [&](const fs::path &root, bool finished, int point) {
        for (const char *record : records) {
          const fs::path path = root / "custom_levels/old" / record;
          // A refresh that came to its end must have written all five records. After a kill, any
          // of them may be missing.
          if (finished) {
            EXPECT_TRUE(fs::exists(path)) << record << " at " << point;
          }
          // A record that was not reached yet is allowed. For worlds.txt only its presence after a
          // finished run is checked, and its text is not compared.
          if (!fs::exists(path) || std::string(record) == ".runtime/worlds.txt") continue;
          std::string expected = text_of(whole.user, record);
          // The records name their own folders; compare them with this root's.
          std::string seen = text_of(root, record);
          // The listing record is not compared as text with the unbroken store's. That it can be
          // read back as a whole package is the proof that it is not half written.
          if (std::string(record) == ".runtime/listing.txt") {
            LevelPackage package;
            EXPECT_TRUE(ReadLastListingRecord(root / "custom_levels/old", package)) << point;
            continue;
          }
          EXPECT_EQ(seen, expected) << record << " at " << point;
        }
        // This listing works on whatever the kill left behind, and it must either write the
        // records now or be served from a record that was already complete.
        const std::vector<LevelPackage> listed = ListLevelPackages(root, root / "game/versions/en-116/data", nullptr, nullptr);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].source_type, "migrated") << point;
        EXPECT_EQ(listed[0].scenes.size(), 1u) << point;
        EXPECT_TRUE(listed[0].records_written || listed[0].from_listing) << point;
      });
}

}  // namespace
