// The file names of an installed copy of the game, in the install tables' order: the files at
// the version folder's root, those in "data/" and those in "data/menu/". Generated once from
// the retail editions' file lists; every edition's table is built from these.
#include "game_profile_names.h"

namespace dvh::profile_names {

// The header's extern declarations give these const arrays external linkage; without the include
// they would be private to this file and the install tables could not link to them. "guest.img"
// has to stay first, because a profile's install table starts with the guest image. No array ends
// in a null entry, so a loop over one needs its count from below.
const char *const kRoot[] = {
    "guest.img", "MSVCIRT.DLL", "SMACKW32.DLL", "Processor.dll", "Readme.txt",
};

// The entries are bare names, without "data/", in mixed letter case: "as.GRF" stands near
// "as2.grf". The case matters wherever a name becomes a path on a case-sensitive file system. The
// groups are not uniform, so they cannot be built from a prefix: "be" has five files (.pid, .spz,
// .GRF, .scn, .wtd), while "as2" has no .wtd of its own and "TestScnNght" has none either.
const char *const kData[] = {
    "ambient.kva", "as-130.pid", "as-130.spz", "as.GRF", "as.scn", "as.wtd", "as2-130.pid",
    "as2-130.spz", "as2.grf", "as2.scn", "as4.wtd", "be-130.pid", "be-130.spz", "be.GRF", "be.scn",
    "be.wtd", "Effects.kva", "ij-130.pid", "ij-130.spz", "ij.GRF", "ij.scn", "ij.wtd", "it-130.pid",
    "it-130.spz", "it.GRF", "IT.scn", "it.wtd", "jr-130.pid", "jr-130.spz", "jr.GRF", "jr.scn",
    "jr.wtd", "lab-130.pid", "lab-130.spz", "lab.GRF", "lab.scn", "lab.wtd", "Menu.kva",
    "Stream.kva", "sum-130.pid", "sum-130.spz", "sum.GRF", "sum.scn", "sum.wtd",
    "TestScene-130.pid", "TestScene-130.spz", "testscene.GRF", "TestScene.scn", "testScene.wtd",
    "TestScnNght-130.pid", "TestScnNght-130.spz", "testscnnght.GRF", "TestScnNght.scn",
};

// The order is not fully alphabetical: "lwi_sm.tga" and "vy.tga" come before "gamewnd.ddf", so a
// binary search would miss entries. Odd spellings such as "gm_unnstall_0.tga" and
// "gm_regster_0.tga" are file names, and a corrected one would name another file. Numbered runs
// differ in length too: "check" goes from 0 to 3, "cancel" from 0 to 2, and "gm_delete" has 0
// alone.
const char *const kMenu[] = {
    "amd.tga", "audio.ddf", "cancel_0.tga", "cancel_1.tga", "cancel_2.tga", "check_0.tga",
    "check_1.tga", "check_2.tga", "check_3.tga", "close_0.tga", "close_1.tga", "close_2.tga",
    "config2_bg.tga", "config_bg.tga", "controls.ddf", "Controls_bg.tga", "credits.smk",
    "defaults_0.tga", "defaults_1.tga", "defaults_2.tga", "delete_0.tga", "delete_1.tga",
    "delete_2.tga", "delete_3.tga", "desktop_0.tga", "desktop_1.tga", "desktop_2.tga",
    "directload.ddf", "Driver_0.tga", "Driver_1.tga", "Driver_2.tga", "lwi_sm.tga", "vy.tga",
    "gamewnd.ddf", "generic_bg.tga", "Gm_audio_0.tga", "Gm_audio_1.tga", "Gm_audio_2.tga",
    "gm_chngfolder_0.tga", "gm_chngfolder_1.tga", "gm_chngfolder_2.tga", "gm_controls_0.tga",
    "gm_controls_1.tga", "gm_controls_2.tga", "gm_credits_0.tga", "gm_credits_1.tga",
    "gm_credits_2.tga", "gm_delete_0.tga", "gm_desktop_0.tga", "gm_desktop_1.tga",
    "gm_desktop_2.tga", "gm_exit_0.tga", "gm_exit_1.tga", "gm_exit_2.tga", "gm_exitsetup_0.tga",
    "gm_exitsetup_1.tga", "gm_exitsetup_2.tga", "gm_help_0.tga", "gm_help_1.tga", "gm_help_2.tga",
    "gm_install_0.tga", "gm_install_1.tga", "gm_install_2.tga", "gm_load_0.tga", "gm_load_1.tga",
    "gm_load_2.tga", "gm_mainmenu_0.tga", "gm_mainmenu_1.tga", "gm_mainmenu_2.tga",
    "gm_maximum_0.tga", "gm_maximum_1.tga", "gm_maximum_2.tga", "gm_minimum_0.tga",
    "gm_minimum_1.tga", "gm_minimum_2.tga", "gm_options_0.tga", "gm_options_1.tga",
    "gm_options_2.tga", "gm_play_0.tga", "gm_play_1.tga", "gm_play_2.tga", "gm_quit_0.tga",
    "gm_quit_1.tga", "gm_quit_2.tga", "gm_regster_0.tga", "gm_regster_1.tga", "gm_regster_2.tga",
    "gm_rend_0.tga", "gm_rend_1.tga", "gm_rend_2.tga", "gm_restart_0.tga", "gm_restart_1.tga",
    "gm_restart_2.tga", "gm_resume_0.tga", "gm_resume_1.tga", "gm_resume_2.tga", "gm_save_0.tga",
    "gm_save_1.tga", "gm_save_2.tga", "gm_typical_0.tga", "gm_typical_1.tga", "gm_typical_2.tga",
    "gm_unnstall_0.tga", "gm_unnstall_1.tga", "gm_unnstall_2.tga", "gm_video_0.tga",
    "gm_video_1.tga", "gm_video_2.tga", "gutter_150.tga", "hint.ddf", "img_tmp.tga",
    "ingameopt.ddf", "InGameOpt.tga", "li_a1_0.tga", "li_a2_0.tga", "li_be_0.tga", "li_ij_0.tga",
    "li_it_0.tga", "li_jr_0.tga", "li_lab_0.tga", "li_other_0.tga", "li_pv_0.tga", "li_sum_0.tga",
    "loader.ddf", "loadgame.ddf", "LoadGame_bg.tga", "Main_bg.tga", "mainscreen.ddf", "mouse.bmp",
    "ms_bkgnd.tga", "ms_credits_0.tga", "ms_credits_1.tga", "ms_credits_2.tga", "ms_load_0.tga",
    "ms_load_1.tga", "ms_load_2.tga", "ms_new_0.tga", "ms_new_1.tga", "ms_new_2.tga",
    "ms_options_0.tga", "ms_options_1.tga", "ms_options_2.tga", "ms_quit_0.tga", "ms_quit_1.tga",
    "ms_quit_2.tga", "ms_kelvo.tga", "newgame.ddf", "newgame.smk", "ngi.ddf", "no_0.tga",
    "no_1.tga", "no_2.tga", "ok_0.tga", "ok_1.tga", "ok_2.tga", "ok_3.tga", "okdlg.ddf",
    "options.ddf", "options2.ddf", "ProgressBar1.tga", "ProgressBar2.tga", "qt_game_0.tga",
    "qt_game_1.tga", "qt_game_2.tga", "qt_menu_0.tga", "qt_menu_1.tga", "qt_menu_2.tga", "quit.ddf",
    "quit_bg.tga", "render.ddf", "sarrow_dn_0.tga", "sarrow_dn_1.tga", "sarrow_dn_2.tga",
    "sarrow_dn_3.tga", "sarrow_up_0.tga", "sarrow_up_1.tga", "sarrow_up_2.tga", "sarrow_up_3.tga",
    "save_0.tga", "save_1.tga", "save_2.tga", "save_3.tga", "savegame.ddf", "SaveGame_bg.tga",
    "savegame_fg.tga", "slider.tga", "Sndelux.TGA", "sound_bg.tga", "SoundScrn_NoOptn.tga",
    "SoundScrn_SelctON.tga", "splash.tga", "kelvointro.smk", "video_bg.tga", "win.smk", "yes_0.tga",
    "yes_1.tga", "yes_2.tga", "yesno.ddf",
};

// Counted here because the bounds are known here; through the header the arrays have an incomplete
// type and sizeof would not compile. The size of five pointers divided by the size of one gives 5,
// so a name added above is counted without further change.
const size_t kRootCount = sizeof kRoot / sizeof kRoot[0];
// The counts are constant expressions, set before any dynamic initialisation, so a table built
// while another file's statics start up already reads the right value.
const size_t kDataCount = sizeof kData / sizeof kData[0];
const size_t kMenuCount = sizeof kMenu / sizeof kMenu[0];

}  // namespace dvh::profile_names
