// The built-in browser in a windowless Dear ImGui context over temporary folders, driven with the
// keyboard as a controller would.
#include "disc_browser.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dvh_other_user.h"
#include "headless_imgui.h"
#include "imgui_internal.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The trailing slash lets one comparison check the order, the names and which entries are folders.
std::vector<std::string> Names(const dvh::DiscBrowser &b) {
  std::vector<std::string> names;
  for (const dvh::FolderEntry &e : b.entries) names.push_back(e.is_folder ? e.name + "/" : e.name);
  return names;
}

// Each test gets its own temporary tree, ImGui context and closed browser, so neither focus nor
// the last folder carries over between tests.
class DiscBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path() / "discs";
    fs::create_directories(root / "sub");
    fs::create_directories(root / "empty");
    WriteFile(root / "Disc.ISO", "iso");
    WriteFile(root / "b.iso", "iso");
    WriteFile(root / "notes.txt", "text");
    WriteFile(root / "sub/inner.iso", "iso");
  }
  // One frame drawing the browser; its answer.
  std::optional<fs::path> Draw() {
    std::optional<fs::path> chosen;
    imgui.Frame([&] { chosen = browser.Draw(imgui.fonts.regular, 18, theme); });
    return chosen;
  }
  // Enter pressed and released (two frames); the answer of either.
  std::optional<fs::path> Enter() {
    imgui.QueueTap(ImGuiKey_Enter);
    // The two declarators run in order, so the first frame is finished before the second starts.
    // Keeping both answers means a choice made on the first frame is not lost when the second
    // returns nothing.
    std::optional<fs::path> a = Draw(), b = Draw();
    return a ? a : b;
  }

  TempDir dir;
  fs::path root;
  zel_test::HeadlessImGui imgui;
  zel::Theme theme = zel::Theme::Midnight();
  dvh::DiscBrowser browser;
};

TEST_F(DiscBrowser, DiscImagesInAnyCaseAndShowAllFiles) {
  browser.Open(root, dvh::kBrowseDisc);
  EXPECT_EQ(browser.folder, root) << "the program folder holds an image";
  // Folders come first, then files without regard to case; plain byte order would put "Disc.ISO"
  // ahead of "b.iso".
  EXPECT_EQ(Names(browser), (std::vector<std::string>{"empty/", "sub/", "b.iso", "Disc.ISO"}));
  EXPECT_TRUE(browser.readable);
  browser.show_all = true;
  // Going to the current folder lists it again, which is how the changed show_all reaches the
  // entries.
  browser.Go(browser.folder);
  EXPECT_EQ(Names(browser), (std::vector<std::string>{"empty/", "sub/", "b.iso", "Disc.ISO", "notes.txt"}));
  EXPECT_EQ(browser.Filter(), "");
  dvh::DiscBrowser folders;
  folders.Open(root, dvh::kBrowseDiscFolder);
  folders.show_all = true;
  EXPECT_EQ(folders.Filter(), "/") << "a folder purpose never lists files";
  folders.Go(folders.folder);
  EXPECT_EQ(Names(folders), (std::vector<std::string>{"empty/", "sub/"}));
}

TEST_F(DiscBrowser, KeyboardMovesIntoAFolderAndChoosesAFile) {
  browser.Open(root, dvh::kBrowseDisc);
  EXPECT_FALSE(Draw()) << "the modal opens";
  EXPECT_FALSE(Draw());
  ASSERT_TRUE(browser.open);
  // The first entry, "empty/", holds the focus: Enter opens it, and "Up" would bring us back.
  EXPECT_FALSE(Enter());
  EXPECT_EQ(browser.folder, root / "empty");
  EXPECT_TRUE(browser.entries.empty());
  browser.Go(root / "sub");
  // This frame draws the new folder's list, so that its first entry has the focus before Enter
  // arrives.
  Draw();
  const std::optional<fs::path> chosen = Enter();
  ASSERT_TRUE(chosen) << "the first entry after a change of folder holds the focus";
  EXPECT_EQ(*chosen, root / "sub/inner.iso");
  EXPECT_FALSE(browser.open);
  EXPECT_FALSE(Draw()) << "the next Draw returns nothing";
}

TEST_F(DiscBrowser, ReopeningKeepsTheFolderWhileItExists) {
  browser.Open(root, dvh::kBrowseDisc);
  browser.Go(root / "sub");
  // Clearing the flag ends the browsing but leaves the folder set, which is what the next Open
  // picks up in place of the starting folder it is given.
  browser.open = false;
  browser.Open(dir.path(), dvh::kBrowseLevelArchive);
  EXPECT_EQ(browser.folder, root / "sub") << "another purpose starts where the last one left";
  EXPECT_EQ(browser.purpose, &dvh::kBrowseLevelArchive);
  browser.open = false;
  fs::remove_all(root / "sub");
  browser.Open(root, dvh::kBrowseDisc);
  EXPECT_EQ(browser.folder, root) << "a removed folder gives way to the starting folder";
}

TEST_F(DiscBrowser, ClosedFromOutsideAndTheRoot) {
  browser.Open(root, dvh::kBrowseDisc);
  Draw();
  ASSERT_TRUE(browser.open);
  // The popup is closed inside the frame but before Draw, so Draw meets a modal that ImGui no
  // longer holds open and must clear its own flag.
  imgui.Frame([&] {
    ImGui::ClosePopupToLevel(0, false);
    EXPECT_FALSE(browser.Draw(imgui.fonts.regular, 18, theme));
  });
  EXPECT_FALSE(browser.open) << "a modal closed from outside ends the browsing";

  browser.Open(root, dvh::kBrowseDiscFolder);
  browser.Go("/");
  EXPECT_EQ(browser.folder, fs::path("/"));
  Draw();
  ASSERT_FALSE(browser.entries.empty());
  // Copied, not referenced, because Enter replaces the entries when it moves into the folder.
  const std::string first = browser.entries.front().name;
  Draw();
  EXPECT_FALSE(Enter());
  // The first folder under the root may be a symbolic link, such as /bin pointing to usr/bin, so
  // the expected path is resolved before comparing.
  EXPECT_EQ(browser.folder, fs::weakly_canonical(fs::path("/") / first)) << "at the root the focus is on an entry: no parent row";
}

TEST_F(DiscBrowser, UnreadableFolderForAnUnprivilegedUser) {
  // The folder is its owner's only, so the reader must be someone else.
  if (!dvh_can_become_nobody()) GTEST_SKIP() << kNoOtherUser;
  // Others may pass through the temporary folder, and may also list root, so only the permissions
  // of "sub" can make the child's reading fail.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
  fs::permissions(root / "sub", fs::perms::owner_all);  // nobody else may read it
  // Dropping privileges cannot be undone here, so a child process does it and the test process
  // keeps its own user for the later tests and the clean-up.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: once the user has changed, the process may no longer change its group.
    // _exit ends the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    dvh::DiscBrowser b;
    b.Go(root / "sub");
    const bool unreadable = !b.readable && b.entries.empty() && !dvh::ListFolder(root / "sub", "", false).opened;
    // Returning to a readable folder must set readable again, so one failure does not stick.
    b.Go(root);
    ::_exit(unreadable && b.readable ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit status means something only if the child ended by itself; a child killed by a signal
  // stops the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: cannot become an unprivileged user; 1: the folder read as readable";
}

}  // namespace
