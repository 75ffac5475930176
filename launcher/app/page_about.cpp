// The About page: the support card, the program, its folders and settings file, the reset, the
// translation credits and the diagnostics.
#include <SDL3/SDL.h>

#include <system_error>

#include "desktop.h"
#include "dvh_l10n.h"
#include "launcher_app.h"
#include "launcher_text.h"
#include "product_settings.h"
#include "user_data.h"

namespace dvh {

// Unpacks SDL's packed version number, major * 1000000 + minor * 1000 + micro: 3002010 gives 3,
// then 3002 % 1000 = 2, then 10, shown as "3.2.10". The bytes \xC2\xB7 are the UTF-8 middle dot
// between the names.
std::string LibrariesText(int sdl_version) {
  return "SDL " + std::to_string(sdl_version / 1000000) + "." + std::to_string(sdl_version / 1000 % 1000) + "." +
         std::to_string(sdl_version % 1000) + "  \xC2\xB7  Dear ImGui " + IMGUI_VERSION +
         "  \xC2\xB7  ZEL Launcher 1.1.0";
}

// Builds one label and value pair per row of the credits table, in table order. The texts are
// translated here, so the rows follow the language in force at the time of the call.
std::vector<std::pair<std::string, std::string>> CreditRows() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const dvh_l10n_credit_t &c : dvh_l10n_credits) {
    // A code without a language row gives null, and the label then shows the code itself.
    const dvh_l10n_language_t *language = dvh_l10n_language(c.code);
    std::string label = std::string(Tr(language ? language->name : c.code)) + " (" + Tr(c.what) + ")";
    // A credit whose people this build does not name still shows its row, as the community's.
    const char *translator = *c.translator ? c.translator : Tr("Community translators");
    std::string value = std::string(translator) + " (" + Tr(c.kind) + ")";
    // The conversion part is added only when the row names one, giving for example "Name (kind);
    // GameStrings conversion by Other". The name goes in after the format is translated, so it is
    // never translated itself.
    if (*c.conversion) value += "; " + TrFormat("GameStrings conversion by %s", c.conversion);
    rows.push_back({label, value});
  }
  return rows;
}

// The match is exact, and every word other than "software" and "auto" shows as Vulkan, an empty
// one included.
std::string RendererWord(const std::string &stored) {
  if (stored == "software") return "Software";
  if (stored == "auto") return "Auto";
  return "Vulkan";
}

void LauncherApp::PageAbout(zel::Ui &ui) {
  // Without a sponsoring address there is nothing to support through: no card.
  if (*product::kSponsorUrl)
    ui.SponsorCard("This open source PC port is maintained and developed in my free time. If you enjoy the project and "
                 "would like to support its continued development, you can sponsor my work on GitHub.",
                   "Support is completely optional and helps support ongoing improvements and future projects.");
  // Tr matches whole texts only, so each sentence is looked up by itself and joined afterwards.
  // Changing a letter of the English here loses its translation until the table row is changed
  // too.
  std::string about = Tr("Quillane Voze: Dravenholt Zuduriraza. PC port powered by static recompilation: the 1998 game "
                         "runs as native code on modern Linux, with a Vulkan renderer. No game files are included; the "
                         "game runs from the player's own disc.");
  if (*product::kCreditSentence) about += std::string(" ") + product::kCreditSentence;
  about += std::string(" ") + Tr("Original game by Lumenwick Interactive.");
  ui.Paragraph(about.c_str());
  ui.Spacer(4);

  // May be null, so each later use of v tests it first.
  const InstalledVersion *v = Selected();
  // Passing ec makes the filesystem calls below report failure through it instead of throwing out
  // of the draw. Its value is not examined: a folder that cannot be checked counts as absent.
  std::error_code ec;
  if (v && std::filesystem::is_directory(v->folder, ec))
    ui.FolderRow("Game files", "Where the selected game version is read from.", "Open game folder", Utf8(v->folder));
  // Created before the row is drawn, so that the button normally has a folder to open.
  std::filesystem::create_directories(user_data, ec);
  ui.FolderRow("User data", UserDataFolderHelp(static_cast<UserDataOutcome>(config.user_data_origin)),
               "Open user data folder", Utf8(user_data));
  // The save comes first, so the file shown holds the choices made on the other pages; if it
  // fails, nothing is opened. With no settings file on disk, the user data folder is opened
  // instead.
  if (ui.ButtonRow("Settings file", "Launcher choices stored as plain text.", "Show settings file", false) &&
      launcher && launcher->Save())
    zel::OpenInFileManager(Utf8(std::filesystem::exists(settings.path_, ec) ? settings.path_ : user_data));
  // The reset is only in memory: say so over the framework's shorter line.
  if (ui.ResetAllRow()) {
    Log("settings reset to defaults (pending)");
    SetStatus("Settings reset to defaults. Save or press Play to keep them.", 6);
  }

  ui.Heading("Translation credits");
  for (const auto &[label, value] : CreditRows()) ui.Info(label.c_str(), value.c_str());
  ui.Info("Source preservation", *product::kSourcePreservation ? product::kSourcePreservation : "The game's community");
  // The game's name stays outside Tr, so the table needs a row only for the text after it.
  const std::string completion =
      std::string("Dravenholt Zuduriraza: ") +
      Tr("subtitles, menus and interface in every language, Italian game text, missing German and Russian strings, "
         "translated restored dialogue");
  ui.Info("PC port completion", completion.c_str());
  ui.EndRows();

  ui.Heading("Diagnostics");
  if (ui.ButtonRow("Logs folder", "Open the folder containing session logs", "Open logs folder", false)) {
    if (!config.log_dir || !*config.log_dir) {
      Log("could not open the logs folder: no logs directory is configured");
      SetStatus("Could not open the logs folder.", 6);
    } else {
      const std::filesystem::path logs = PathFromUtf8(config.log_dir);
      std::filesystem::create_directories(logs, ec);
      zel::OpenInFileManager(Utf8(logs));
    }
  }
  // Shows the version's label when the selected version has a recognised profile; otherwise the
  // title of the current check state takes its place.
  const std::string game =
      v && v->profile && v->profile->version ? Tr(v->profile->version->label) : Tr(GameStateTitle(check.state));
  // The renderer shown is the stored setting, pending changes included, not a query of what is
  // running.
  ui.InfoGrid({{"Port version", "0.1.4"},
               {"Game", game},
               {"Renderer", Tr(RendererWord(settings.Get("renderer", "auto")).c_str())},
               {"Platform", "Linux x86_64"}});
  ui.Info("Libraries", LibrariesText(SDL_GetVersion()).c_str());
  if (*product::kPortRepository) {
    ui.Row("Project page", nullptr);
    ui.Link(product::kPortRepository, std::string("https://") + product::kPortRepository);
  } else {
    ui.Info("Project page", "Not set in this build.");
  }
  ui.EndRows();
}

}  // namespace dvh
