/*
 * Drives the update controller through its states: a check, a download with its verification, and
 * the installation. Fixture supplies a private temporary folder, a configuration whose release
 * text comes from a file, and a record of the log lines. Jobs run beside the test, so each test
 * starts one, lets Settle poll until the controller rests, and then reads the snapshot. Downloads
 * come from a local ReleaseService, and the last tests replace a fake AppImage and sweep old
 * workspaces.
 */
#include "update_controller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gate.h"
#include "release_service.h"
#include "sha256.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using zel::update::UpdateConfig;
using zel::update::UpdateController;
using zel::update::UpdateState;
using zel_test::ReleaseService;
using zel_test::TempDir;

// Counts the entries whose name begins with the workspace prefix; searching backwards from
// position 0 can match only at the start.
int Workspaces(const fs::path &folder) {
  int n = 0;
  for (const auto &e : fs::directory_iterator(folder)) n += e.path().filename().string().rfind("zel-update-", 0) == 0;
  return n;
}

// Declare a Fixture before its controller: the log callback of the configuration points back into
// it, so it must outlive the controller. Within it, `dir` comes before `temp`, which needs its
// path.
struct Fixture {
  TempDir dir{"updater"};
  zel_test::ScopedEnv temp{"TMPDIR", dir.path().string()};  // the workspaces' folder
  std::vector<std::string> lines;

  // Each call overwrites the same release.json, so one Fixture serves one release text at a time.
  UpdateConfig Config(const std::string &release_json) {
    zel_test::Write(dir / "release.json", release_json);
    UpdateConfig config;
    config.current_version = "0.1.4";
    config.user_agent = "Dravenholt-Zuduriraza-Updater/0.1.4";
    config.test_release_json = dir.path() / "release.json";
    config.url_allowed = [](const std::string &a) { return a.rfind("https://127.0.0.1:", 0) == 0 || a.rfind("https://127.0.0.2:", 0) == 0; };
    config.package_kind = zel::update::PackageKind::AppImage;
    config.asset_name = [](const zel::update::SemanticVersion &v) { return "pkg-v" + v.CoreString(); };
    config.checksum_asset_name = [](const zel::update::SemanticVersion &v) { return "pkg-v" + v.CoreString() + ".sha256"; };
    config.can_install = true;
    // The line arrives as a view, so it is copied into a string of the record's own.
    config.log = [this](std::string_view line) { lines.emplace_back(line); };
    return config;
  }
  // Polls until the controller rests (or 20 s pass).
  static void Settle(UpdateController &c) {
    for (int i = 0; i < 2000; ++i) {
      c.Poll();
      const UpdateState s = c.snapshot().state;
      // Both conditions are needed: the job has ended, and the snapshot, brought up to date by
      // Poll, has left the working states.
      if (!c.running() && s != UpdateState::Checking && s != UpdateState::Downloading && s != UpdateState::Verifying) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Compares whole lines, so a line that merely contains the text does not count.
  bool Logged(const std::string &line) const {
    for (const std::string &l : lines)
      if (l == line) return true;
    return false;
  }
};

// `extra` goes in between two fields and must bring its own leading comma, as in ,"draft":true.
// Several assets are joined with commas by the caller, and nothing is escaped.
std::string Release(const std::string &tag, const std::string &assets, const std::string &extra = "") {
  return R"({"tag_name":")" + tag + R"(","html_url":"https://127.0.0.1:1/notes")" + extra + R"(,"assets":[)" + assets + "]}";
}

// An empty digest leaves the field out altogether, which makes a release without a digest of its
// own.
std::string Asset(const std::string &name, const std::string &url, long long size, const std::string &digest = "") {
  return R"({"name":")" + name + R"(","browser_download_url":")" + url + R"(","size":)" + std::to_string(size) +
         (digest.empty() ? "" : R"(,"digest":"sha256:)" + digest + "\"") + "}";
}

TEST(UpdateController, ChecksTheRelease) {
  // `user` tells who asked: a failed check ends in Failed with a message for a user and goes back
  // to Idle without one for an automatic check. The size cases stand on both sides of the bounds:
  // 1 and 1073741824 bytes are offered, 0 and 1073741825 are refused.
  struct Case {
    std::string name, release;
    bool user;
    UpdateState state;
    std::string message;
  } cases[] = {
      {"older", Release("v0.1.3", Asset("pkg-v0.1.3", "https://127.0.0.1:1/p", 10)), false, UpdateState::NoUpdate, ""},
      {"equal", Release("v0.1.4", Asset("pkg-v0.1.4", "https://127.0.0.1:1/p", 10)), false, UpdateState::NoUpdate, ""},
      {"draft", Release("v0.2.0", Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 10), R"(,"draft":true)"), false,
       UpdateState::NoUpdate, ""},
      {"marked", Release("v0.2.0", Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 10), R"(,"prerelease":true)"), false,
       UpdateState::NoUpdate, ""},
      {"tagged", Release("v0.2.0-rc.1", Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 10)), false, UpdateState::NoUpdate, ""},
      {"newer", Release("v0.2.0", Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 1)), false, UpdateState::Available, ""},
      {"1 GiB", Release("v0.2.0", Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 1073741824)), false,
       UpdateState::Available, ""},
      {"size 0", Release("v0.2.0", Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 0)), true, UpdateState::Failed,
       "The update package has an invalid size."},
      {"over 1 GiB", Release("v0.2.0", Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 1073741825)), true,
       UpdateState::Failed, "The update package has an invalid size."},
      {"no package", Release("v0.2.0", Asset("other", "https://127.0.0.1:1/p", 5)), true, UpdateState::Failed,
       "The latest release does not include pkg-v0.2.0."},
      {"package elsewhere", Release("v0.2.0", Asset("pkg-v0.2.0", "https://elsewhere.example/p", 5)), true,
       UpdateState::Failed, "The update package address is not secure."},
      {"checksum elsewhere",
       Release("v0.2.0", Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 5) + "," +
                             Asset("pkg-v0.2.0.sha256", "https://elsewhere.example/s", 5)),
       true, UpdateState::Failed, "The checksum address is not secure."},
      {"automatic failure", "not json", false, UpdateState::Idle, ""},
      {"user failure", R"({"tag_name":"latest"})", true, UpdateState::Failed,
       "The release tag is not a semantic version: latest."},
  };
  for (const Case &c : cases) {
    Fixture f;
    UpdateController controller(f.Config(c.release));
    controller.StartCheck(c.user);
    Fixture::Settle(controller);
    const auto &s = controller.snapshot();
    EXPECT_EQ(s.state, c.state) << c.name;
    EXPECT_EQ(s.message, c.message) << c.name;
    // Of the end states in this table, Failed alone offers a retry and marks the check as failed.
    EXPECT_EQ(s.can_retry, c.state == UpdateState::Failed) << c.name;
    EXPECT_EQ(s.check_failed, c.state == UpdateState::Failed) << c.name;
    if (c.state == UpdateState::Available) {
      EXPECT_EQ(s.latest_version, "0.2.0");
      EXPECT_EQ(s.notes_url, "https://127.0.0.1:1/notes");
      EXPECT_TRUE(f.Logged("Update available: 0.2.0 (current 0.1.4)"));
    }
    if (c.state == UpdateState::NoUpdate) {
      EXPECT_TRUE(f.Logged("No update available")) << c.name;
    }
    if (c.name == "automatic failure") {
      // The automatic failure is silent in the snapshot but still leaves its cause in the log.
      EXPECT_EQ(f.lines.back().rfind("Update check failed: ", 0), 0u) << f.lines.back();
      // A Retry is only offered after a user's check; StartCheck from Idle works again.
      controller.StartCheck(true);
      Fixture::Settle(controller);
      EXPECT_EQ(controller.snapshot().state, UpdateState::Failed);
      EXPECT_TRUE(controller.snapshot().check_failed);
    }
  }
  // A release page on a host that is not allowed is not offered.
  Fixture f;
  // Written out by hand because Release() fixes the notes address to an allowed host. The update
  // itself is still offered, with an empty notes address.
  UpdateConfig config = f.Config(R"({"tag_name":"v0.2.0","html_url":"https://elsewhere.example/notes","assets":[)" +
                                 Asset("pkg-v0.2.0", "https://127.0.0.1:1/p", 5) + "]}");
  UpdateController controller(config);
  controller.StartCheck(false);
  Fixture::Settle(controller);
  EXPECT_EQ(controller.snapshot().state, UpdateState::Available);
  EXPECT_EQ(controller.snapshot().notes_url, "");
  controller.StartCheck(true);  // changes nothing in Available
  EXPECT_EQ(controller.snapshot().state, UpdateState::Available);

  // A release text of exactly 4 MiB is read; one byte more is refused.
  for (std::size_t size : {std::size_t(4194304), std::size_t(4194305)}) {
    Fixture g;
    std::string text = Release("v0.1.0", Asset("x", "https://127.0.0.1:1/p", 5));
    // JSON allows trailing spaces, so the padded text stays valid and its size alone decides.
    text += std::string(size - text.size(), ' ');
    UpdateController big(g.Config(text));
    big.StartCheck(true);
    Fixture::Settle(big);
    // Version 0.1.0 is older than the current 0.1.4, so NoUpdate shows that the text was read and
    // parsed, not merely accepted.
    EXPECT_EQ(big.snapshot().state, size == 4194304 ? UpdateState::NoUpdate : UpdateState::Failed) << size;
  }
  // The file is read in pieces, whatever size it claims: a sparse one of 16 GiB is refused at the
  // bound, not read whole.
  Fixture sparse;
  UpdateConfig config_sparse = sparse.Config(Release("v0.1.0", Asset("x", "https://127.0.0.1:1/p", 5)));
  // Config has just written the file, so it is stretched afterwards and before the check starts.
  // The wide type is needed because 16 << 30 is 2^34, too large for a 32-bit int.
  std::filesystem::resize_file(*config_sparse.test_release_json, std::uintmax_t(16) << 30);
  UpdateController huge(config_sparse);
  huge.StartCheck(true);
  Fixture::Settle(huge);
  EXPECT_EQ(huge.snapshot().state, UpdateState::Failed);
}

TEST(UpdateController, DownloadsAndVerifies) {
  ReleaseService service;
  const std::string digest = zel::update::Sha256Hex(zel_test::AssetBytes(3000));
  // The expected digest can come from the release's asset, from the configuration's test digest or
  // from a checksum file; with none of them the download fails. The case that is one byte short
  // declares 3001 bytes for an asset of 3000 and carries the right digest of those 3000, so the
  // length decides.
  struct Case {
    std::string name;
    std::string assets;
    std::optional<std::string> test_digest;
    UpdateState state;
    std::string message;
  } cases[] = {
      {"release digest", Asset("pkg-v0.2.0", service.Url("/pkg"), 3000, digest), std::nullopt, UpdateState::Ready, ""},
      {"test digest", Asset("pkg-v0.2.0", service.Url("/asset/3000"), 3000), std::string(digest), UpdateState::Ready, ""},
      {"bad test digest", Asset("pkg-v0.2.0", service.Url("/asset/3000"), 3000), std::string(63, 'a'),
       UpdateState::Failed, "The update test checksum is not valid."},
      {"checksum file", Asset("pkg-v0.2.0", service.Url("/asset/3000"), 3000) + "," +
                            Asset("pkg-v0.2.0.sha256", service.Url("/sha/3000"), 70),
       std::nullopt, UpdateState::Ready, ""},
      {"checksum file against its digest",
       Asset("pkg-v0.2.0", service.Url("/asset/3000"), 3000) + "," +
           Asset("pkg-v0.2.0.sha256", service.Url("/sha/3000"), 70, std::string(64, 'e')),
       std::nullopt, UpdateState::Failed, "The published checksum file does not match its own digest."},
      {"no digest", Asset("pkg-v0.2.0", service.Url("/asset/3000"), 3000), std::nullopt, UpdateState::Failed,
       "The release does not provide a trusted SHA-256 checksum."},
      {"wrong digest", Asset("pkg-v0.2.0", service.Url("/asset/3000"), 3000, std::string(64, 'b')), std::nullopt,
       UpdateState::Failed, "The downloaded update does not match its SHA-256 checksum."},
      {"one byte short", Asset("pkg-v0.2.0", service.Url("/asset/3000"), 3001, digest), std::nullopt,
       UpdateState::Failed, "The update download is incomplete."},
  };
  for (const Case &c : cases) {
    Fixture f;
    UpdateConfig config = f.Config(Release("v0.2.0", c.assets));
    config.test_asset_sha256 = c.test_digest;
    UpdateController controller(config);
    controller.StartCheck(false);
    Fixture::Settle(controller);
    // Stops the test here if the check failed, since StartDownload needs an available release.
    ASSERT_EQ(controller.snapshot().state, UpdateState::Available) << c.name << ": " << controller.snapshot().message;
    controller.StartDownload();
    // No Poll has run yet, so the workspace must exist by the time StartDownload returns.
    EXPECT_EQ(Workspaces(f.dir.path()), 1) << c.name;
    Fixture::Settle(controller);
    const auto &s = controller.snapshot();
    EXPECT_EQ(s.state, c.state) << c.name;
    EXPECT_EQ(s.message, c.message) << c.name;
    if (c.state == UpdateState::Ready) {
      EXPECT_EQ(s.progress, 1.0f);
      EXPECT_TRUE(f.Logged("Update downloaded and verified: 0.2.0"));
      std::string error;  // the package keeps the asset name's last extension: "update.0"
      EXPECT_EQ(zel::update::Sha256FileHex(controller.workspace() / "update.0", error), digest) << c.name;
    } else {
      EXPECT_EQ(controller.retry_kind(), UpdateController::RetryKind::Download);
      EXPECT_EQ(Workspaces(f.dir.path()), 0) << c.name << ": a failed download leaves no workspace";
      EXPECT_TRUE(s.can_retry);
      // A failed download takes the progress back to -1, whatever share had arrived.
      EXPECT_EQ(s.progress, -1.0f);
    }
  }
}

TEST(UpdateController, CancelsAndRefuses) {
  ReleaseService service;
  {
    Fixture f;
    UpdateConfig config = f.Config("");
    // Without the file the controller asks release_url instead, so this check runs over the
    // network and can stall.
    config.test_release_json.reset();
    config.release_url = service.Url("/stall");
    UpdateController controller(config);
    controller.StartCheck(true);
    // Gives the job time to get into the stalled request, so that Cancel meets a transfer under
    // way.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Cancel returns false here, and the Failed state is looked for only after more polling.
    EXPECT_FALSE(controller.Cancel());
    Fixture::Settle(controller);
    EXPECT_EQ(controller.snapshot().state, UpdateState::Failed);
    EXPECT_EQ(controller.snapshot().message, "Cancelled.");
  }
  {
    Fixture f;
    // The digest is well formed but is never compared, because the transfer is cancelled before it
    // ends.
    UpdateController controller(f.Config(Release("v0.2.0", Asset("pkg-v0.2.0", service.Url("/stall"), 1000,
                                                                 std::string(64, 'c')))));
    controller.StartCheck(false);
    Fixture::Settle(controller);
    controller.StartDownload();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    controller.Cancel();
    Fixture::Settle(controller);
    EXPECT_EQ(controller.snapshot().state, UpdateState::Failed);
    EXPECT_EQ(controller.snapshot().message, "Cancelled.");
    // Cancelling removes the workspace as any other failed download does.
    EXPECT_EQ(Workspaces(f.dir.path()), 0);
  }
  {
    // Without automatic installation the download is refused and Retry repeats the check.
    Fixture f;
    UpdateConfig config = f.Config(Release("v0.2.0", Asset("pkg-v0.2.0", service.Url("/asset/5"), 5)));
    // The check still finds the release; only the step to the download is refused, with the
    // configured message.
    config.can_install = false;
    config.install_unavailable_message = "Automatic installation is available in the AppImage build.";
    UpdateController controller(config);
    controller.StartCheck(false);
    Fixture::Settle(controller);
    controller.StartDownload();
    EXPECT_EQ(controller.snapshot().message, "Automatic installation is available in the AppImage build.");
    EXPECT_EQ(controller.retry_kind(), UpdateController::RetryKind::Check);
    // Nothing has been downloaded, so there is nothing to install.
    EXPECT_FALSE(controller.BeginInstall());
  }
  {
    // A temporary folder in which no folder can be made, for a cause other than a name taken,
    // is not tried a thousand times as if every name were taken.
    Fixture f;
    // Replaces the Fixture's TMPDIR for this block. The release text is still found, since the
    // configuration names it by its full path, so the check succeeds and only making the workspace
    // fails.
    const zel_test::ScopedEnv proc{"TMPDIR", "/proc/self"};
    UpdateController controller(f.Config(Release("v0.2.0", Asset("pkg-v0.2.0", service.Url("/asset/5"), 5))));
    controller.StartCheck(false);
    Fixture::Settle(controller);
    controller.StartDownload();
    Fixture::Settle(controller);
    EXPECT_EQ(controller.snapshot().state, UpdateState::Failed);
    EXPECT_EQ(controller.snapshot().message, "Cannot create the update workspace.");
  }
  {
    Fixture f;
    UpdateConfig config = f.Config("{}");
    // The constructor itself reads the local version, so the controller is Failed before any
    // check.
    config.current_version = "not a version";
    UpdateController controller(config);
    EXPECT_EQ(controller.snapshot().state, UpdateState::Failed);
    EXPECT_EQ(controller.snapshot().message, "This build's version could not be read.");
    EXPECT_FALSE(controller.snapshot().can_retry);
    // Neither a new check nor Retry leads out of this state, because the version cannot change
    // while the controller lives.
    controller.StartCheck(true);
    EXPECT_FALSE(controller.Retry());
    EXPECT_EQ(controller.snapshot().state, UpdateState::Failed);
    EXPECT_TRUE(f.Logged("Update check disabled: invalid local version"));
  }
}

// The job shows Verifying once the package's digest matched and until it ends; a package whose
// digest is wrong never reaches it.
TEST(UpdateController, ShowsVerifyingOnlyOnceTheDigestMatched) {
  ReleaseService service;
  for (const bool matches : {true, false}) {
    SCOPED_TRACE(matches ? "the digest matches" : "a wrong digest");
    Fixture f;
    // Sixty-four times 'b' is a well-formed digest, so the package is downloaded and refused only
    // by the comparison.
    const std::string digest = matches ? zel::update::Sha256Hex(zel_test::AssetBytes(5000)) : std::string(64, 'b');
    UpdateConfig config = f.Config(Release("v0.2.0", Asset("pkg-v0.2.0", service.Url("/asset/5000"), 5000, digest)));
    // Declared before the controller because the hold refers to both gates; they are destroyed
    // after it.
    zel_test::Gate reached, released;
    // Holds the job at the point where the digest has matched, so the test can see a state that
    // would otherwise pass too quickly. The wait is bounded, so a test that ends early does not
    // leave the job held for good.
    config.test_verified_hold = [&] {
      reached.Open();
      released.WaitFor(std::chrono::minutes(2));
    };
    UpdateController controller(config);
    controller.StartCheck(false);
    Fixture::Settle(controller);
    ASSERT_EQ(controller.snapshot().state, UpdateState::Available);
    controller.StartDownload();
    if (matches) {
      ASSERT_TRUE(reached.WaitFor(std::chrono::minutes(2)));
      // The job has reached the hold, but the snapshot shows it only after a Poll.
      controller.Poll();
      EXPECT_EQ(controller.snapshot().state, UpdateState::Verifying);
      EXPECT_TRUE(controller.running());
      // Must come before Settle, which would otherwise spend its 20 s in Verifying.
      released.Open();
    }
    Fixture::Settle(controller);
    EXPECT_EQ(controller.snapshot().state, matches ? UpdateState::Ready : UpdateState::Failed)
        << controller.snapshot().message;
    // With the wrong digest the hold was never entered, so its gate is still closed.
    EXPECT_EQ(reached.IsOpen(), matches);
  }
}

// The whole road over real curl: check, download, verify, replace the installed (fake)
// AppImage and start it; a package changed in the workspace after it was proven is refused.
TEST(UpdateController, UpdatesAnAppImageEndToEnd) {
  TempDir files("served");
  std::string image = zel_test::ReadAll(DVH_FAKE_APPIMAGE);
  // These three bytes at offset 8 are the mark of a type 2 AppImage.
  image[8] = 'A';
  image[9] = 'I';
  image[10] = 2;
  // The endings "new" and "old" tell the package from the installed file when the tests read it
  // back.
  const std::string package = image + "new";
  zel_test::Write(files / "package.AppImage", package);
  ReleaseService service("good", files / "package.AppImage");
  Fixture f;
  const fs::path installed = f.dir.path() / "Game.AppImage";
  // Builds the configuration afresh for each round; the package's size and digest are the true
  // ones, so the download succeeds in both.
  auto config_for = [&] {
    UpdateConfig config = f.Config(Release(
        "v0.2.0", Asset("pkg-v0.2.0.AppImage", service.Url("/file"), static_cast<long long>(package.size()),
                        zel::update::Sha256Hex(package))));
    // The name ends in .AppImage, so the package lies in the workspace as update.AppImage.
    config.asset_name = [](const zel::update::SemanticVersion &v) { return "pkg-v" + v.CoreString() + ".AppImage"; };
    config.app_image_path = installed;
    config.relaunch_arguments = {"--game", "/g", "--launcher"};
    return config;
  };
  // The tampered round goes first and must leave the old image in place; the second round installs
  // and starts the new one.
  for (const bool tampered : {true, false}) {
    fs::remove(installed);
    zel_test::Write(installed, image + "old");
    fs::permissions(installed, fs::perms(0755));
    UpdateController controller(config_for());
    controller.StartCheck(false);
    Fixture::Settle(controller);
    ASSERT_EQ(controller.snapshot().state, UpdateState::Available);
    controller.StartDownload();
    Fixture::Settle(controller);
    ASSERT_EQ(controller.snapshot().state, UpdateState::Ready) << controller.snapshot().message;
    EXPECT_EQ(controller.snapshot().progress, 1.0f);
    if (tampered) {
      std::string changed = package;
      // Only the last byte changes, from 'w' to 'X'. The length stays the same, so a look at the
      // size could not notice it; BeginInstall has to look at the content again.
      changed.back() = 'X';
      zel_test::Write(controller.workspace() / "update.AppImage", changed);
      EXPECT_FALSE(controller.BeginInstall());
      EXPECT_EQ(controller.snapshot().message, "The updated AppImage could not be verified.");
      // The retry repeats the installation, not the check or the download.
      EXPECT_EQ(controller.retry_kind(), UpdateController::RetryKind::Install);
      EXPECT_EQ(zel_test::ReadAll(installed), image + "old");
      continue;
    }
    ASSERT_TRUE(controller.BeginInstall()) << controller.snapshot().message;
    EXPECT_TRUE(f.Logged("Updated AppImage started"));
    EXPECT_EQ(zel_test::ReadAll(installed), package);
    const fs::path ran = f.dir.path() / "Game.AppImage.ran";
    // The started program runs on its own, so the test waits up to 200 times 10 ms, 2 s, for the
    // file it leaves beside the image.
    for (int i = 0; i < 200 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The file can exist before all its lines are written, so the test waits a little longer
    // before reading it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(zel_test::ReadAll(ran).find("arg --game\narg /g\narg --launcher\n"), std::string::npos);
  }
}

// Each entry differs from the old workspace in one respect: a younger age, a plain file, another
// name or a link. Only the real, old folder with the prefix may go.
TEST(UpdateController, SweepsOldWorkspacesAtConstruction) {
  Fixture f;
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(25);
  fs::create_directory(f.dir.path() / "zel-update-1-old");
  // The time is set after the folder is made, as creating it stamps it with the present.
  fs::last_write_time(f.dir.path() / "zel-update-1-old", old_time);
  fs::create_directory(f.dir.path() / "zel-update-2-young");
  zel_test::Write(f.dir / "zel-update-3-file", "x");
  fs::last_write_time(f.dir.path() / "zel-update-3-file", old_time);
  fs::create_directory(f.dir.path() / "elsewhere");
  fs::last_write_time(f.dir.path() / "elsewhere", old_time);
  // The link has the prefix and its target is an old folder, so a sweep that followed links would
  // take it for an old workspace. Both the link and the target must stay.
  fs::create_directory_symlink(f.dir.path() / "elsewhere", f.dir.path() / "zel-update-4-link");
  // The constructor does the sweep, so all entries are laid out before it and no check is started.
  UpdateController controller(f.Config("{}"));
  EXPECT_FALSE(fs::exists(f.dir.path() / "zel-update-1-old"));
  EXPECT_TRUE(fs::exists(f.dir.path() / "zel-update-2-young"));
  EXPECT_TRUE(fs::exists(f.dir.path() / "zel-update-3-file"));
  EXPECT_TRUE(fs::exists(f.dir.path() / "elsewhere"));
  EXPECT_TRUE(fs::is_symlink(f.dir.path() / "zel-update-4-link"));
}

}  // namespace
