// The launcher application without a window: the edition choice and its write-back, the
// registry it follows, the Play road's refusals, the hooks and the configuration's pages, in a
// windowless Dear ImGui context.
#include "launcher_app.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "dvh_other_user.h"
#include "dvh_unreadable_file.h"
#include "headless_imgui.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "page_driver.h"
#include "translate.h"

namespace {

using launcher_test::Folders;
using launcher_test::LogText;
using launcher_test::MakeReadyEdition;

// Members are built top to bottom and destroyed in reverse: the record points into the strings of
// folders, and the application is handed the record and the settings. Moving folders or settings
// below app would leave the application with dead references during its destruction.
struct App {
  // Its constructor also empties the shared log, so LogText covers only what was logged since the
  // newest App of the test was begun.
  Folders folders;
  dvh_launcher_config_t config;
  // Held by pointer because it can be built only after the constructor's body has put the settings
  // file in place.
  std::unique_ptr<dvh::LauncherSettings> settings;
  std::unique_ptr<dvh::LauncherApp> app;

  // plant, when given, puts what it wants in the settings file's place before it is read.
  explicit App(const std::string &ini = "", const char *edition = nullptr,
               const std::function<void(const std::string &)> &plant = {}) {
    // The edition has to be on disk before LauncherApp is built: the tests read selected and the
    // "Ready to play" line straight after construction, with no Recheck of their own.
    if (edition) MakeReadyEdition(folders.game, edition);
    // An empty ini leaves the settings file absent, which differs from a file that is there and
    // empty.
    if (!ini.empty()) WriteFile(folders.settings, ini);
    if (plant) plant(folders.settings);
    // The record borrows c_str() pointers from folders and points request_out at its request, so
    // those strings must not be reassigned while the App lives.
    config = folders.Config();
    // Set before the settings are read, so that lines logged while reading them are collected too.
    dvh::SetLauncherLog(launcher_test::Collect);
    settings = std::make_unique<dvh::LauncherSettings>(folders.settings);
    app = std::make_unique<dvh::LauncherApp>(config, *settings);
  }
  // The shell over the application's configuration (no host window: no textures).
  void Shell() { app->launcher = std::make_unique<zel::Launcher>(app->MakeConfig()); }
};

TEST(LauncherApp, EditionChoiceAndItsWriteBack) {
  // One stored choice against one installed edition, with the state expected right after
  // construction.
  struct Case {
    const char *stored;  // game_version in the file, or null for none
    const char *edition;
    int selected;
    std::string pending;  // what Recheck left pending for game_version ("-" for nothing)
  };
  // In order: a stored "EN-116" matches en-116 whatever its case and is not rewritten; es-117 is
  // not installed, so the choice falls to index 0 and en-116 becomes pending; with nothing
  // installed the index is -1; with nothing stored, the choice of en-116 is not written back.
  for (const Case &c : {Case{"EN-116", "en-116", 0, "-"}, Case{"es-117", "en-116", 0, "en-116"},
                        Case{"en-116", nullptr, -1, ""}, Case{nullptr, "en-116", 0, "-"},
                        Case{nullptr, nullptr, -1, "-"}}) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " with " + (c.edition ? c.edition : "nothing"));
    App a(c.stored ? std::string("game_version = ") + c.stored + "\n" : "", c.edition);
    EXPECT_EQ(a.app->selected, c.selected);
    auto it = a.settings->pending().find("game_version");
    // A missing entry becomes "-", so that it cannot be mistaken for an entry that holds an empty
    // text.
    EXPECT_EQ(it == a.settings->pending().end() ? std::string("-") : it->second, c.pending);
  }
  App none;
  EXPECT_NE(LogText().find("game files: Game not installed\n"), std::string::npos) << LogText();
  // Building this second App clears the log, so the line looked for below cannot come from the
  // first one.
  App one("", "en-116");
  EXPECT_NE(LogText().find("game version en-116 (selected) in " + one.folders.game + "/versions/en-116: Ready to play\n"),
            std::string::npos)
      << LogText();
}

TEST(LauncherApp, RegistryFollowsTheChosenEditionsSavesFolder) {
  App a("", "es-117");
  // The path is settled from the edition alone; the file does not exist yet when the application
  // is built.
  const std::filesystem::path expected = a.folders.dir.path() / "user/versions/es-117/saves/vozeva-registry.txt";
  EXPECT_EQ(a.app->registry.path_, expected);
  std::filesystem::create_directories(expected.parent_path());
  WriteFile(expected, "InvertMouse=dword:00000001\n");
  // Pointing the registry elsewhere first proves that Recheck chooses the path anew and does not
  // merely keep the one from construction.
  a.app->registry = dvh::GameRegistry(a.folders.dir.path() / "elsewhere.txt");
  a.app->Recheck();
  EXPECT_EQ(a.app->registry.path_, expected);
  // The file was written after construction, so a true value can come only from reading it during
  // Recheck.
  EXPECT_TRUE(a.app->invert_mouse) << "re-read from the new file";

  App plain("", "en-116");
  // Such an edition uses the launcher's own saves folder, here user/saves, the one the record
  // gives as saves_dir.
  EXPECT_EQ(plain.app->registry.path_, std::filesystem::path(plain.folders.saves) / "vozeva-registry.txt")
      << "en-116 names no saves folder of its own";
}

// Each block has its own App, so the status, the log and play_pending start afresh: no edition, an
// installation under way, settings that cannot be saved, then a Play that is accepted.
TEST(LauncherApp, PlayRefusalsAndTheAcceptedPlay) {
  zel_test::HeadlessImGui imgui;
  {
    App a;
    a.Shell();
    // Calls that go through the shell are made inside a frame of the windowless context, here and
    // in the tests below.
    imgui.Frame([&] { a.app->RequestPlay({}); });
    EXPECT_FALSE(a.app->play_pending);
    EXPECT_EQ(a.app->launcher->status, "Game not installed. Install the game files first.");
    // play_check is the shell's own gate and has its own wording: it points to the Play page,
    // while a refused RequestPlay puts the exact cause on the status line.
    EXPECT_FALSE(a.app->launcher->config.play_check().ok);
    EXPECT_EQ(a.app->launcher->config.play_check().message,
              "The selected game version cannot be played: see the Play page.");
    EXPECT_TRUE(a.app->launcher->config.pages[0].marker()) << "the attention dot on Play";
  }
  {
    App a("", "en-116");
    a.Shell();
    std::atomic<bool> release{false};
    // The task spins until release is set, so the installation is certain to be running when Play
    // is requested. Start must return while the body is still running, or the test would hang
    // here.
    a.app->install_task.Start("install", [&](zel::Task &) {
      while (!release) std::this_thread::yield();
      return std::string();
    });
    imgui.Frame([&] { a.app->RequestPlay({}); });
    EXPECT_FALSE(a.app->play_pending);
    EXPECT_EQ(a.app->launcher->status, "Wait for the installation to finish.");
    EXPECT_EQ(a.app->launcher->config.play_check().message, "Wait for the installation to finish.");
    // Without this the task would never end.
    release = true;
  }
  {
    App a("", "en-116");
    // The settings file's folder is a file: nothing can be saved there.
    a.settings->path_ = std::filesystem::path(a.folders.game) / "versions/en-116/guest.img/dravenholt.ini";
    // Gives the store a change to write, so that Play has to try the save that must fail.
    a.settings->Set("renderer", "software");
    a.Shell();
    imgui.Frame([&] { a.app->RequestPlay({}); });
    EXPECT_FALSE(a.app->play_pending) << "a store that cannot save refuses Play";
    EXPECT_NE(LogText().find("could not save the settings\n"), std::string::npos);
  }
  {
    App a("", "en-116");
    a.Shell();
    EXPECT_FALSE(a.app->launcher->config.pages[0].marker());
    EXPECT_TRUE(a.app->launcher->config.play_check().ok);
    // The braces zero the record, so the bytes after each short text are defined for the memcmp
    // below, which compares whole arrays and not just the texts.
    dvh_custom_level_request_t level{};
    std::snprintf(level.package, sizeof level.package, "pkg");
    std::snprintf(level.scene, sizeof level.scene, "levels/one.scn");
    // The Custom Levels page starts a game through its play hook, which must end in the same
    // pending state as the Play button, with its level as the request.
    imgui.Frame([&] { a.app->MakeCustomLevelsHooks().play(level); });
    EXPECT_TRUE(a.app->play_pending);
    EXPECT_EQ(std::memcmp(&a.app->request, &level, sizeof level), 0) << "the whole request is kept";
    // An empty request while one is pending must not overwrite it: the scene checked next is still
    // the first one.
    imgui.Frame([&] { a.app->RequestPlay({}); });
    EXPECT_STREQ(a.app->request.scene, "levels/one.scn") << "a second Play changes nothing";
  }
}

// Play over a settings file that cannot be read is refused whatever the launcher's renderer
// (with one a graphics card is listed and its label becomes pending, with the software one none
// is), and the log says "settings saved" only when Play wrote the file.
TEST(LauncherApp, PlayOverAnUnreadableSettingsFileIsTheSameWhateverTheRenderer) {
  zel_test::HeadlessImGui imgui;
  struct Case {
    bool unreadable;  // a named pipe in the settings file's place
    const char *renderer;
    bool played;
    const char *line;   // the start of the line that says Play was accepted
    const char *other;  // the start of the other one, which must not be logged
  };
  // Without a pipe the two renderers differ: "auto" leaves graphics_card pending after a frame, so
  // Play writes the file, while "software" leaves nothing to write. With the pipe both must be
  // refused. The refused cases have no use for line and other, so these stay empty.
  for (const Case &c : {Case{true, "auto", false, "", ""}, Case{true, "software", false, "", ""},
                        Case{false, "auto", true, "settings saved to ", "settings unchanged in "},
                        Case{false, "software", true, "settings unchanged in ", "settings saved to "}}) {
    SCOPED_TRACE(std::string(c.unreadable ? "a named pipe" : "no file") + " with the renderer " + c.renderer);
    App a("", "en-116", [&](const std::string &path) {
      if (c.unreadable) {
        // Opening a pipe for reading normally waits for a writer, and there is none here, so a
        // plain open of the settings file would hang the test.
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      }
    });
    // Set before the cards are detected and before the first frame, since both the listing and the
    // pending label depend on it.
    a.config.launcher_renderer = c.renderer;
    dvh_gpu_t card{};
    std::snprintf(card.name, sizeof card.name, "Card");
    std::snprintf(card.label, sizeof card.label, "Card");
    // The two callbacks stand in for the real card listing and for the query of a card's MSAA
    // bits, so the result does not depend on the machine; 0 means no sample counts.
    a.app->DetectGraphics([&](std::string *) { return std::vector<dvh_gpu_t>{card}; }, [](int) { return 0u; });
    a.Shell();
    // This frame has to come before Play: it is what makes the listed card's label pending.
    imgui.Frame([&] { a.app->Frame(); });
    EXPECT_EQ(a.settings->pending().count("graphics_card"), std::strcmp(c.renderer, "auto") == 0 ? 1u : 0u);
    imgui.Frame([&] { a.app->RequestPlay({}); });
    EXPECT_EQ(a.app->play_pending, c.played);
    const std::string log = LogText();
    const std::string path = a.folders.settings;
    if (c.played) {
      EXPECT_NE(log.find(std::string(c.line) + path + ", starting the game\n"), std::string::npos) << log;
      // Checked for accepted cases only: an empty other would be found at position 0 and fail the
      // check.
      EXPECT_EQ(log.find(c.other), std::string::npos) << log;
    } else {
      EXPECT_EQ(a.app->launcher->status, "Could not save the settings: is a named pipe");
      EXPECT_NE(log.find("could not save the settings to " + path + ": is a named pipe\n"), std::string::npos) << log;
      EXPECT_NE(log.find("could not save the settings\n"), std::string::npos) << log;
      EXPECT_EQ(log.find("starting the game"), std::string::npos) << log;
      struct stat st {};
      // lstat looks at the entry without opening it, so it cannot block, and a save that replaced
      // the pipe with a regular file would show here.
      EXPECT_TRUE(::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe is still there";
    }
    if (c.played && std::strcmp(c.renderer, "software") == 0) {
      EXPECT_FALSE(std::filesystem::exists(path)) << "nothing was written";
    }
  }
}

// The saves follow one another on a single App, and the file is removed or looked for between
// them, so their order matters.
TEST(LauncherApp, SaveHookWritesInvertMouseOnlyWhenChanged) {
  zel_test::HeadlessImGui imgui;
  App a("", "en-116");
  a.Shell();
  const std::filesystem::path file = a.app->registry.path_;
  imgui.Frame([&] { EXPECT_TRUE(a.app->launcher->Save()); });
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing changed: the registry is not touched";
  a.app->invert_mouse = true;
  // The flag, not the value, decides whether the registry is written; setting invert_mouse alone
  // would not mark a change.
  a.app->invert_mouse_changed = true;
  imgui.Frame([&] { EXPECT_TRUE(a.app->launcher->Save()); });
  EXPECT_NE(ReadAll(file).find("InvertMouse=dword:00000001"), std::string::npos) << ReadAll(file);
  // With the file gone, any further write would bring it back, which shows that the successful
  // save cleared the flag.
  std::filesystem::remove(file);
  imgui.Frame([&] { EXPECT_TRUE(a.app->launcher->Save()); });
  EXPECT_FALSE(std::filesystem::exists(file)) << "a second save without a change writes nothing";
  // The reset must also mark the value as changed, or the next save would skip it and the file
  // removed above would stay absent.
  a.app->launcher->config.on_reset();
  EXPECT_FALSE(a.app->invert_mouse);
  imgui.Frame([&] { EXPECT_TRUE(a.app->launcher->Save()); });
  EXPECT_NE(ReadAll(file).find("InvertMouse=dword:00000000"), std::string::npos) << "the reset is written as 0";
  // A registry that cannot be written fails the save and keeps the change.
  a.app->registry = dvh::GameRegistry(std::filesystem::path(a.folders.game) / "versions/en-116/guest.img/r.txt");
  a.app->invert_mouse_changed = true;
  imgui.Frame([&] { EXPECT_FALSE(a.app->launcher->Save()); });
  // The flag stays set so that a later save tries again.
  EXPECT_TRUE(a.app->invert_mouse_changed);
}

// A registry file that is there and cannot be read may hold the player's values: the Controls
// Save refuses, with the reason on the status line, keeps the change and leaves the file as it is.
TEST(LauncherApp, SaveHookRefusesARegistryFileItCannotRead) {
  zel_test::HeadlessImGui imgui;
  // The stored InvertMouse is 0 and the test sets it to 1, so a write would alter the snapshot;
  // the other two lines stand for values that a rewrite from scratch would lose.
  const char player[] = "InvertMouse=dword:00000000\nGamma=dword:00000005\nPlayerName=sz:Edda\n";
  const auto status_for = [](const DvhUnreadable &kind) {
    return "Could not save the settings: cannot read the registry file: " + dvh_unreadable_why(kind);
  };
  for (const DvhUnreadable &kind : kDvhUnreadable) {
    SCOPED_TRACE(kind.what);
    const bool other = kind.other_owner;
    // Null when this kind can be tried here, otherwise the reason it cannot.
    const char *not_here = other ? dvh_why_no_other_owner() : nullptr;
    if (not_here) {
      // Only this kind is passed over, with a printed note; skipping the whole test would lose the
      // remaining kinds and the Portuguese check.
      std::printf("%s: %s\n", kind.what, not_here);
      continue;
    }
    App a("", "en-116");
    a.Shell();
    const std::string file = a.app->registry.path_.string();
    std::filesystem::create_directories(a.app->registry.path_.parent_path());
    // An assertion that stops the test: if the file were readable, the checks below would mean
    // nothing.
    ASSERT_TRUE(dvh_make_unreadable(kind, file, player));
    const std::string before = dvh_file_snapshot(file);
    a.app->invert_mouse = true;
    a.app->invert_mouse_changed = true;
    // The outcome is packed into a number because the same closure may run through
    // dvh_run_as_nobody, which hands back only that result.
    const auto save = [&] {
      // Starts as true, so a frame that never ran the save is reported as 1 and not taken for a
      // refusal.
      bool saved = true;
      imgui.Frame([&] { saved = a.app->launcher->Save(); });
      if (saved) return 1;
      if (!a.app->invert_mouse_changed) return 2;
      return a.app->launcher->status == status_for(kind) ? 0 : 3;
    };
    // The folders and files are opened to everyone so that the registry file alone causes the
    // refusal. The iterator does not visit the top folder, which therefore gets its own chmod, and
    // the registry file is closed last because the loop opened it too.
    if (other) {
      // The folder's other files are the test user's; the reader is someone else.
      for (const auto &e : std::filesystem::recursive_directory_iterator(a.folders.dir.path()))
        ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
      ::chmod(a.folders.dir.path().c_str(), 0777);
      ::chmod(file.c_str(), 0600);
      EXPECT_EQ(dvh_run_as_nobody(save), 0) << "1: saved, 2: the change was dropped, 3: another status line";
    } else {
      EXPECT_EQ(save(), 0) << a.app->launcher->status;
      EXPECT_NE(LogText().find("could not save InvertMouse to " + file +
                               ": cannot read the registry file: " + dvh_unreadable_why(kind) + "\n"),
                std::string::npos)
          << LogText();
    }
    // Compared for both ways of running, after the refused save.
    EXPECT_EQ(dvh_file_snapshot(file), before);
  }
  // In Portuguese the status line reads whole: the pattern and the cause are both translated.
  App a("", "en-116");
  a.Shell();
  const std::string file = a.app->registry.path_.string();
  std::filesystem::create_directories(a.app->registry.path_.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  a.app->invert_mouse = true;
  a.app->invert_mouse_changed = true;
  zel::SetTranslator(dvh::TranslateLauncherText);
  dvh::SetLauncherLanguage("pt-BR");
  imgui.Frame([&] { EXPECT_FALSE(a.app->launcher->Save()); });
  // The language and the translator belong to the whole program and are put back before the check;
  // the status line was already composed during Save and keeps its Portuguese text.
  dvh::SetLauncherLanguage("en");
  zel::SetTranslator(nullptr);
  EXPECT_EQ(a.app->launcher->status,
            "Não foi possível salvar as configurações: não foi possível ler o arquivo do registro: é um pipe nomeado");
}

// A version whose guest image the player cannot read (another user's mode-600 file) is not
// "Ready to play": the Play page's card says "Invalid game files" and names the file and the
// cause, in both languages, and Play is refused. Read as nobody when run as root.
TEST(LauncherApp, AGuestImageThePlayerCannotReadIsNotReadyToPlay) {
  // Root reads files whatever their mode, so as root the test needs another user to do the
  // reading.
  if (::geteuid() == 0 && !dvh_can_become_nobody()) GTEST_SKIP() << kNoOtherUser;
  zel_test::HeadlessImGui imgui;
  const struct {
    const char *language, *detail, *title;
  } cases[] = {
      {"pt-BR", "guest.img n\xC3\xA3o pode ser lido: Permiss\xC3\xA3o negada",
       "Arquivos do jogo inv\xC3\xA1lidos"},
      {"en", "guest.img cannot be read: Permission denied", "Invalid game files"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.language);
    const std::string language = c.language;
    // The language is stored both in general and for the edition, in agreement with the one set
    // below.
    App a("settings_version = 3\nlanguage = " + language + "\nlanguage_en-116 = " + language + "\n",
          "en-116");
    a.Shell();
    // Establishes that the edition is in order, so the change of state found later can come only
    // from the image's permissions.
    ASSERT_EQ(a.app->check.state, dvh::GameState::Ready) << "readable, it is ready";
    const std::string image = a.folders.game + "/versions/en-116/guest.img";
    if (::geteuid() == 0) {
      // The folder's other files are the test user's; the reader is someone else.
      for (const auto &e : std::filesystem::recursive_directory_iterator(a.folders.dir.path()))
        ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
      ::chmod(a.folders.dir.path().c_str(), 0777);
      ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
    } else {
      // Mode 0 shuts out even the owner, so an ordinary user can do the reading without changing
      // identity.
      ASSERT_EQ(::chmod(image.c_str(), 0), 0);
    }
    zel::SetTranslator(dvh::TranslateLauncherText);
    dvh::SetLauncherLanguage(c.language);
    // Returns the number of the first step that fails, or 0, so the result also survives being run
    // as another user.
    const auto look = [&] {
      // The state was worked out at construction, while the image was still readable, so it has to
      // be checked again.
      a.app->Recheck();
      if (a.app->check.state != dvh::GameState::InvalidFiles) return 1;
      if (dvh::TrMessage(a.app->check.detail) != c.detail) return 2;
      launcher_test::PageDriver page(imgui, *a.app, 0);
      page.Frames(3);
      if (!page.Has(c.detail)) return 3;
      // The title looked for and the one that must be absent are both in the current language; an
      // English "Ready to play" would prove nothing on a Portuguese page.
      if (!page.Has(c.title) || page.Has(dvh::Tr("Ready to play"))) return 4;
      imgui.Frame([&] { a.app->RequestPlay({}); });
      return a.app->play_pending ? 5 : 0;
    };
    EXPECT_EQ(::geteuid() == 0 ? dvh_run_as_nobody(look) : look(), 0)
        << "1: another state, 2: another cause, 3: the card does not name it, 4: another title, 5: Play went "
           "on";
    // Put back inside the loop, so that the next case builds its App in English and without a
    // translator.
    dvh::SetLauncherLanguage("en");
    zel::SetTranslator(nullptr);
  }
}

TEST(LauncherApp, ConfigurationHoldsNinePagesInOrder) {
  App a;
  // The configuration is inspected directly, with no shell built over it.
  const zel::LauncherConfig c = a.app->MakeConfig();
  const char *names[] = {"Play", "Custom Levels", "Display", "Graphics", "Gameplay", "Controls", "Cheats", "Bug Report", "About"};
  // Stops the test on another count, since the loop below indexes nine pages.
  ASSERT_EQ(c.pages.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(c.pages[i].name, names[i]);
    EXPECT_FALSE(c.pages[i].subtitle.empty()) << names[i];
    EXPECT_TRUE(c.pages[i].icon) << names[i];
    // The Play page alone carries a marker function; an empty one converts to false.
    EXPECT_EQ(static_cast<bool>(c.pages[i].marker), i == 0) << names[i];
  }
  EXPECT_EQ(c.branding.title, "QUILLANE PARK: DRAVENHOLT");
  EXPECT_EQ(c.key_hints, "Enter  Play     Alt+F4  Quit     Ctrl+S  Save");
  // RequestPlay saves the settings itself, so the shell is not asked to save as well.
  EXPECT_FALSE(c.save_on_play);
  EXPECT_TRUE(c.sponsor.url.empty()) << "no sponsoring address is set, so no sponsor button";
}

TEST(LauncherApp, HelpersOfThePages) {
  // Channels are clamped to 0..1 and rounded: 1.2 gives FF, 0.5 gives 127.5 and so 80, and -0.1
  // gives 00.
  EXPECT_EQ(dvh::Rgb(ImVec4(1.2f, 0.5f, -0.1f, 1)), 0xFF8000u);
  EXPECT_EQ(dvh::TrFormat("use %s", "--skip-launcher"), "use --skip-launcher");
  EXPECT_EQ(dvh::TrFormat("%d levels", 12), "12 levels");
  EXPECT_EQ(dvh::TrFormat("", 3), "");
  // The ending is compared without regard to case.
  for (const char *doc : {"readme.txt", "NOTES.MD", "guide.pdf", "a.htm", "b.Html"})
    EXPECT_TRUE(dvh::OpensAsDocument(doc)) << doc;
  // Only the last ending counts, so page.html.desktop is not a document although it contains
  // .html.
  for (const char *other : {"setup.exe", "run.sh", "level.zip", "page.html.desktop", "noext"})
    EXPECT_FALSE(dvh::OpensAsDocument(other)) << other;
  EXPECT_TRUE(dvh::SoftwareRecovery("software"));
  // The value must match exactly, capitals included, and a null one means no.
  EXPECT_FALSE(dvh::SoftwareRecovery("Software"));
  EXPECT_FALSE(dvh::SoftwareRecovery(nullptr));
  // The bytes C3 A9 are one UTF-8 letter; the round trip through a path must return them
  // unchanged.
  EXPECT_EQ(dvh::Utf8(dvh::PathFromUtf8("/tmp/caf\xC3\xA9")), "/tmp/caf\xC3\xA9");
  EXPECT_EQ(dvh::Utf8({}), "");
}

// The built-in pictures beside the program are readable by every user of the build (the
// program may be another user's), and they load at the sizes they were drawn for.
TEST(LauncherApp, TheBuiltInPicturesAreReadableByEveryone) {
  // The returned text belongs to SDL and is not freed here.
  const char *base = SDL_GetBasePath();
  ASSERT_NE(base, nullptr) << SDL_GetError();
  const struct {
    const char *name;
    int width, height;
  } pictures[] = {{"header-art.png", 1600, 180}, {"sponsor-heart.png", 64, 64}};
  for (const auto &p : pictures) {
    const std::string path = std::string(base) + "assets/launcher/" + p.name;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits of st_mode; 0644 lets the owner write and everyone read.
    EXPECT_EQ(st.st_mode & 0777, 0644u) << path << ": " << std::oct << (st.st_mode & 0777);
    dvh::Image image;
    ASSERT_TRUE(dvh::LoadLauncherImage(p.name, image)) << p.name;
    EXPECT_EQ(image.width, p.width) << p.name;
    EXPECT_EQ(image.height, p.height) << p.name;
  }
}

TEST(LauncherApp, FirstFrameCanonicalisesTheCardAndCheats) {
  zel_test::HeadlessImGui imgui;
  // Neither stored value is in its final form: the card is not among those listed below, and the
  // cheat is spelt 2.0 where its own text is 2.
  App a("graphics_card = Gone card\ncheat_movement_speed = 2.0\n", "en-116");
  dvh_gpu_t one{}, two{};
  std::snprintf(one.name, sizeof one.name, "Card");
  std::snprintf(one.label, sizeof one.label, "Card");
  // Two cards with one name are told apart only by their labels, so it is the label that the
  // settings store.
  std::snprintf(two.name, sizeof two.name, "Card");
  std::snprintf(two.label, sizeof two.label, "Card (2)");
  a.app->DetectGraphics([&](std::string *) { return std::vector<dvh_gpu_t>{one, two}; },
                        [](int i) { return i == 0 ? 4u + 16u : 0u; });
  EXPECT_EQ(a.app->graphics.labels, (std::vector<std::string>{"Card", "Card (2)"}));
  EXPECT_NE(LogText().find("graphics card 0 \"Card\", MSAA 2x 4x \n"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("startup: gpu enumeration result=ok usable=2\n"), std::string::npos);
  a.Shell();
  imgui.Frame([&] { a.app->Frame(); });
  // The unknown "Gone card" is replaced by the first listed label.
  EXPECT_EQ(a.settings->Get("graphics_card", ""), "Card");
  EXPECT_EQ(a.settings->Get("cheat_movement_speed", ""), "2") << "the cheat's own text";
  a.settings->Set("graphics_card", "Card (2)");
  // Another frame shows that the replacement touches unlisted labels only and does not force the
  // first card.
  imgui.Frame([&] { a.app->Frame(); });
  EXPECT_EQ(a.settings->Get("graphics_card", ""), "Card (2)") << "a listed label stays";
}

TEST(LauncherApp, EscapeNeverQuits) {
  zel_test::HeadlessImGui imgui;
  App a("", "en-116");
  a.Shell();
  imgui.QueueKey(ImGuiKey_Escape, true);
  // Starts at a value that is neither expected outcome, so a frame that did not run cannot pass
  // for 0.
  int outcome = -1;
  imgui.Frame([&] { outcome = a.app->Frame(); });
  EXPECT_EQ(outcome, 0) << "Escape";
  // The key is released and a frame passes, so Escape is no longer held when the quit request is
  // tried.
  imgui.QueueKey(ImGuiKey_Escape, false);
  imgui.Frame([&] { a.app->Frame(); });
  a.app->launcher->quit_requested = true;  // what the footer's Quit button does
  imgui.Frame([&] { outcome = a.app->Frame(); });
  // A result of 2 reports the quit, while 0 above means the launcher carries on.
  EXPECT_EQ(outcome, 2);
}

}  // namespace
