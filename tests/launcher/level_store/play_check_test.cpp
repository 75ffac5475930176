// The check before a level starts, over installed generated packages and the real custom-level
// runtime: the Play Anyway table with its consent keys, the rehearsal that leaves no level
// active, the refusals that name no level, and the request built after a check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "level_import.h"
#include "level_link.h"
#include "play_request.h"
#include "store_fixture.h"

using namespace dvh;
using namespace dvh_test;

namespace {

struct Installed {
  zel_test::TempDir dir{"dvh-play"};
  fs::path user;
  // Built from dir, so dir must stay declared above it: members are initialized in the order of
  // their declaration.
  fs::path game = dir.path() / "game/versions/en-116/data";

  // The folder can be chosen so that a test can place the store under a very long path.
  explicit Installed(const fs::path &user_folder = "user") : user(dir.path() / user_folder) {
    fs::create_directories(game);
    for (const char *name : {"loose_ready", "island"}) {
      const ImportResult result =
          ImportLevelArchive(kPackages / "packages" / (std::string(name) + ".zip"), user, {}, ArchiveLimits{}, game);
      // EXPECT and not ASSERT, because the fatal assertions of gtest cannot be used in a
      // constructor.
      EXPECT_TRUE(result.status == kImportInstalled) << name << ": " << result.text;
    }
  }
  // Tests go through this wrapper so that each check, allowed or refused, is followed by proof
  // that no level stayed active. A null consent means that nothing has been confirmed yet.
  PlayCheck Check(const std::string &id, const std::string &scene, const PlayConsent *consent = nullptr) {
    PlayCheck check = CheckBeforePlay(user, game, id, scene, consent);
    EXPECT_EQ(dvh_custom_level_active(), 0) << "the rehearsal always deactivates";
    return check;
  }
};

TEST(PlayCheck, AReadyLevelStartsWithoutConfirmation) {
  Installed store;
  const PlayCheck check = store.Check("loose_ready", "level1.scn");
  EXPECT_TRUE(check.allowed);
  EXPECT_EQ(check.compatibility, 0);
  EXPECT_FALSE(check.play_anyway);
  EXPECT_TRUE(check.play_anyway_scenes.empty());
  EXPECT_EQ(check.layout_type, "loose");
  ASSERT_GE(check.log.size(), 3u);
  EXPECT_EQ(check.log.front(), "package loose_ready, level level1.scn: READY, compatibility=ready (READY)");
  EXPECT_NE(std::find(check.log.begin(), check.log.end(), "  [custom-level] compatibility=ready, origin imported archive"),
            check.log.end());
  EXPECT_EQ(check.log.back(), "  result: started");
  // The guide the listing wrote stays; a missing one is written at the start.
  fs::remove(store.user / "custom_levels/loose_ready/.runtime/guide/level1.scn.txt");
  const PlayCheck again = store.Check("loose_ready", "level1.scn");
  EXPECT_TRUE(again.allowed);
  // rfind from position 0 tests how the line begins, since the rest of it may vary. The guide line
  // stands just before the result, which is the last line.
  EXPECT_EQ(again.log.at(again.log.size() - 2).rfind("  guide of level1.scn: ", 0), 0u) << again.log.at(again.log.size() - 2);
  EXPECT_TRUE(fs::is_regular_file(store.user / "custom_levels/loose_ready/.runtime/guide/level1.scn.txt"));

  // The request takes the layout and the Play Anyway state from the check, so it has to be built
  // from the check of this same level.
  const dvh_custom_level_request_t request = LaunchRequest("loose_ready", "level1.scn", check);
  EXPECT_STREQ(request.package, "loose_ready");
  EXPECT_STREQ(request.scene, "level1.scn");
  EXPECT_STREQ(request.layout, "loose");
  EXPECT_EQ(request.play_anyway, 0);
  EXPECT_STREQ(request.play_anyway_scenes, "");
}

TEST(PlayCheck, ALimitedLevelStartsOnlyUnderTheConsentItShowed) {
  Installed store;
  const std::string scene = "Island/data/level1.scn";
  PlayCheck check = store.Check("island", scene);
  EXPECT_FALSE(check.allowed);
  EXPECT_TRUE(check.needs_consent);
  EXPECT_EQ(check.status, kImportNotFullySupported);
  EXPECT_EQ(check.compatibility, 1);
  ASSERT_FALSE(check.reasons.empty());
  // Each reason shown has one key, made of scene, code and subject. A new or changed reason
  // therefore gives a key that an older confirmation does not hold.
  ASSERT_EQ(check.consent_keys.size(), check.reasons.size());
  EXPECT_EQ(check.consent_keys[0], scene + " " + check.reasons[0].code + " " + check.reasons[0].subject);
  EXPECT_EQ(check.play_anyway_scenes, std::vector<std::string>{scene});
  // A refused start ends with two lines: why it was blocked, then the result with the message of
  // its status.
  EXPECT_EQ(check.log.at(check.log.size() - 2), "  [custom-level] launch blocked: limited compatibility, Play Anyway was not confirmed");
  EXPECT_EQ(check.log.back(), "  result: BLOCKED_PRECHECK, not started, This custom level is not fully supported");

  // Confirming exactly what was shown starts it under Play Anyway.
  PlayConsent consent{check.consent_keys};
  const PlayCheck confirmed = store.Check("island", scene, &consent);
  EXPECT_TRUE(confirmed.allowed) << confirmed.log.back();
  EXPECT_TRUE(confirmed.play_anyway);
  EXPECT_EQ(confirmed.log.back(), "  result: started with Play Anyway");
  EXPECT_NE(std::find(confirmed.log.begin(), confirmed.log.end(),
                      "  [custom-level] experimental launch authorized: Play Anyway covers 1 level(s) with limited "
                      "compatibility"),
            confirmed.log.end());
  const dvh_custom_level_request_t request = LaunchRequest("island", scene, confirmed);
  EXPECT_EQ(request.play_anyway, 1);
  EXPECT_STREQ(request.play_anyway_scenes, scene.c_str());
  EXPECT_STREQ(request.layout, "data_folder");

  // A confirmation that misses one key no longer covers it; nor does an empty one.
  for (std::size_t drop : {std::size_t(0), consent.keys.size()}) {
    PlayConsent partial = consent;
    if (drop < partial.keys.size()) partial.keys.erase(partial.keys.begin());
    else partial.keys.clear();
    const PlayCheck changed = store.Check("island", scene, &partial);
    EXPECT_FALSE(changed.allowed);
    EXPECT_TRUE(changed.needs_consent);
    EXPECT_EQ(changed.status, kImportNotFullySupported);
    // A confirmation that falls short is told apart from none at all: the status is the same, but
    // the log says that the compatibility changed.
    EXPECT_EQ(changed.log.at(changed.log.size() - 2),
              "  [custom-level] launch blocked: its compatibility changed after Play Anyway was confirmed");
  }
}

TEST(PlayCheck, ReadyWithAConfirmationThatCoversNothingStillStarts) {
  Installed store;
  const PlayConsent any{{"something else"}};
  const PlayCheck check = store.Check("loose_ready", "level1.scn", &any);
  // Coverage is asked from the level's side: each key the level needs must be in the confirmation.
  // A ready level needs none, so the unrelated key does no harm, and play_anyway stays false
  // because nothing had to be overridden.
  EXPECT_TRUE(check.allowed) << "an empty key list is covered by any confirmation";
  EXPECT_FALSE(check.play_anyway);
}

TEST(PlayCheck, RefusalsWithoutALevelLeaveTheStatusAtMissingFiles) {
  Installed store;
  struct Case {
    std::string id, scene;
  };
  // In turn: an id of 49 characters, an id with a leading dot, a scene name that differs just in
  // case, a scene the package lacks and a package that is not there.
  for (const Case &c : {Case{std::string(49, 'a'), "level1.scn"}, Case{".loose_ready", "level1.scn"},
                        Case{"loose_ready", "LEVEL1.SCN"}, Case{"loose_ready", "other.scn"}, Case{"nothing", "level1.scn"}}) {
    const PlayCheck check = store.Check(c.id, c.scene);
    EXPECT_FALSE(check.allowed);
    EXPECT_EQ(check.status, kImportMissingFiles);
    // The log is this single line, without the result line that other refusals end with.
    EXPECT_EQ(check.log, std::vector<std::string>{"package " + c.id + " has no level " + c.scene}) << c.id;
  }
}

TEST(PlayCheck, AnInvalidLevelAndAnUnreachableLinkAreRefused) {
  Installed store;
  // An invalid package cannot be installed; a copy of its files stands in as an old one.
  CopyPackage(kPackages / "packages/data_folder_invalid", store.user / "custom_levels/broken");
  const PlayCheck invalid = store.Check("broken", "Pack/data/level1.scn");
  EXPECT_FALSE(invalid.allowed);
  // Compatibility 2 cannot be confirmed away, so no consent is asked for; limited compatibility,
  // 1, can.
  EXPECT_FALSE(invalid.needs_consent);
  EXPECT_EQ(invalid.compatibility, 2);
  EXPECT_EQ(invalid.status, kImportMissingFiles) << "its texture set lacks its swap file";
  EXPECT_EQ(invalid.log.at(invalid.log.size() - 2),
            "  [custom-level] launch blocked: structural validation failed, the level is INVALID / UNSAFE");
  // The folder was copied in and not imported, so the check reports this origin instead of an
  // imported archive.
  EXPECT_NE(std::find(invalid.log.begin(), invalid.log.end(),
                      "  [custom-level] compatibility=invalid, origin installed by an earlier version"),
            invalid.log.end());

  const fs::path linked = store.dir.path() / "downloads/Point";
  CopyPackage(kPackages / "packages/loose_ready", linked);
  // The linked folder stays outside the store, and its own name, Point, becomes the package id.
  ASSERT_EQ(LinkLevelFolder(linked, store.user, {}, ArchiveLimits{}, store.game).status, kImportLinked);
  // Proves that the link works first, so the refusal after the removal can come just from the
  // missing folder.
  EXPECT_TRUE(store.Check("Point", "level1.scn").allowed);
  fs::remove_all(linked);
  const PlayCheck gone = store.Check("Point", "level1.scn");
  EXPECT_FALSE(gone.allowed);
  EXPECT_EQ(gone.status, kImportFolderUnavailable);
  // The check stops at the link, so the log has no line about the level.
  EXPECT_EQ(gone.log, (std::vector<std::string>{"package Point: its linked folder " + linked.string() + " is not available",
                                                "  result: BLOCKED_PRECHECK, not started, Folder unavailable"}));
}

TEST(PlayCheck, TheRehearsalRelaysTheRuntimesRefusal) {
  // The store reads packages by any path; the runtime takes package folders of at most 1023
  // characters, so this start is refused by the runtime alone.
  const std::string part(200, 'u');
  // Five parts of 200 characters and four separators make 1004, and "/custom_levels/loose_ready"
  // adds 26, so the package path passes 1023 before the temp folder is even counted. One long part
  // would not do, since common file systems limit a single name to 255.
  Installed store(fs::path(part) / part / part / part / part);
  const PlayCheck check = store.Check("loose_ready", "level1.scn");
  EXPECT_FALSE(check.allowed);
  EXPECT_EQ(check.status, kImportUnsafeToLoad);
  EXPECT_EQ(check.log.back(), "  result: BLOCKED_PRECHECK, not started, This level cannot be loaded safely");
  // The runtime's own message is passed on just before the result, so the log tells why a level
  // that the store could read did not start.
  EXPECT_EQ(check.log.at(check.log.size() - 2), "  the custom level package is not installed: loose_ready");
}

}  // namespace
