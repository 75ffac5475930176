// The built-in subtitle timelines: for each edition's copy of the three spoken videos, the
// frames on which each line is shown. The English lines behind the keys and the editions' file
// digests come from the game's own videos, which this tree does not hold: the keys carry the
// "Video::" prefix alone and the digests are empty, so no installed video is recognised until
// they are filled in.
#include "dvs_subtitles.h"

namespace {

// Holds the constant table that tells which cue of a video is on screen at which frame, separately
// for each edition's copy. The key arrays are shared by the editions of one video, the cue arrays
// give each key its frame range, and the fingerprint arrays identify the copy that those frames
// were timed for. dvs_timelines joins one cue array and one fingerprint array into a row, and the
// lookups walk those rows up to dvs_timeline_count. Position carries meaning throughout: a key's
// index ties the same line together across editions, and a cue's index is the number that
// dvs_cue_at returns.
const char *const k_intro_keys[16] = {
    "Video::", "Video::", "Video::", "Video::", "Video::", "Video::", "Video::", "Video::",
    "Video::", "Video::", "Video::", "Video::", "Video::", "Video::", "Video::", "Video::"};
// Shared by the four newgame.smk cue arrays, so a key changed here changes for each of those
// editions at once.
const char *const k_newgame_keys[9] = {
    "Video::", "Video::", "Video::", "Video::", "Video::", "Video::", "Video::", "Video::", "Video::"};
// The cue arrays index this by hand: a key inserted in the middle shifts the lines of the four
// win.smk arrays unless their indices move too.
const char *const k_win_keys[7] = {
    "Video::", "Video::", "Video::", "Video::", "Video::", "Video::", "Video::"};

// Both ends are shown, so neighbours must not share a frame: one cue ends at 124 and the next
// starts at 125. Frames in a gap, such as 83 to 88, show no line. The order must stay rising,
// because dvs_cue_at stops at the first cue that starts too late.
const dvs_cue k_cues_0[] = {
    {0, 82, k_intro_keys[0]},       {89, 124, k_intro_keys[1]},     {125, 194, k_intro_keys[2]},
    {197, 245, k_intro_keys[3]},    {251, 314, k_intro_keys[4]},    {315, 364, k_intro_keys[5]},
    {447, 535, k_intro_keys[6]},    {536, 587, k_intro_keys[7]},    {621, 707, k_intro_keys[8]},
    {708, 775, k_intro_keys[9]},    {848, 910, k_intro_keys[10]},   {919, 973, k_intro_keys[11]},
    {974, 1030, k_intro_keys[12]},  {1035, 1057, k_intro_keys[13]}, {1061, 1090, k_intro_keys[14]},
    {1095, 1139, k_intro_keys[15]},
};
// Size and digest must both match, and the size must be exact to the byte. The edition is a label
// that the matching does not read.
const dvs_fingerprint k_print_0[] = {{"en-116", 29473692, ""}};
// The same keys in the same order as k_cues_0, but with other frames: the third line starts at 153
// here and at 125 there. Pairing this array with another copy's fingerprint would show lines at
// the wrong moments.
const dvs_cue k_cues_1[] = {
    {0, 94, k_intro_keys[0]},       {95, 128, k_intro_keys[1]},     {153, 215, k_intro_keys[2]},
    {216, 261, k_intro_keys[3]},    {262, 319, k_intro_keys[4]},    {320, 360, k_intro_keys[5]},
    {442, 530, k_intro_keys[6]},    {531, 596, k_intro_keys[7]},    {605, 691, k_intro_keys[8]},
    {692, 788, k_intro_keys[9]},    {833, 936, k_intro_keys[10]},   {942, 998, k_intro_keys[11]},
    {999, 1032, k_intro_keys[12]},  {1066, 1090, k_intro_keys[13]}, {1101, 1123, k_intro_keys[14]},
    {1132, 1146, k_intro_keys[15]},
};
const dvs_fingerprint k_print_1[] = {{"ru-116", 27176048, ""}};
const dvs_cue k_cues_2[] = {
    {0, 80, k_intro_keys[0]},       {81, 127, k_intro_keys[1]},     {128, 196, k_intro_keys[2]},
    {197, 235, k_intro_keys[3]},    {236, 312, k_intro_keys[4]},    {313, 360, k_intro_keys[5]},
    {449, 541, k_intro_keys[6]},    {542, 585, k_intro_keys[7]},    {628, 712, k_intro_keys[8]},
    {713, 767, k_intro_keys[9]},    {852, 918, k_intro_keys[10]},   {919, 967, k_intro_keys[11]},
    {968, 1019, k_intro_keys[12]},  {1020, 1042, k_intro_keys[13]}, {1043, 1070, k_intro_keys[14]},
    {1075, 1102, k_intro_keys[15]},
};
const dvs_fingerprint k_print_2[] = {{"es-117", 29403480, ""}};
const dvs_cue k_cues_3[] = {
    {0, 93, k_intro_keys[0]},       {94, 135, k_intro_keys[1]},     {136, 214, k_intro_keys[2]},
    {215, 256, k_intro_keys[3]},    {257, 329, k_intro_keys[4]},    {330, 364, k_intro_keys[5]},
    {449, 551, k_intro_keys[6]},    {552, 593, k_intro_keys[7]},    {627, 709, k_intro_keys[8]},
    {710, 773, k_intro_keys[9]},    {852, 901, k_intro_keys[10]},   {905, 962, k_intro_keys[11]},
    {963, 1008, k_intro_keys[12]},  {1009, 1031, k_intro_keys[13]}, {1032, 1069, k_intro_keys[14]},
    {1070, 1119, k_intro_keys[15]},
};
const dvs_fingerprint k_print_3[] = {{"ptbr-117", 29453916, ""}};
// The first cue starts at 368, so dvs_cue_at returns -1 at its first comparison for all earlier
// frames.
const dvs_cue k_cues_4[] = {
    {368, 399, k_newgame_keys[0]}, {400, 433, k_newgame_keys[1]}, {435, 460, k_newgame_keys[2]},
    {461, 493, k_newgame_keys[3]}, {500, 539, k_newgame_keys[4]}, {545, 586, k_newgame_keys[5]},
    {591, 634, k_newgame_keys[6]}, {639, 671, k_newgame_keys[7]}, {678, 730, k_newgame_keys[8]},
};
const dvs_fingerprint k_print_4[] = {{"en-116", 15502788, ""}};
const dvs_cue k_cues_5[] = {
    {372, 404, k_newgame_keys[0]}, {405, 435, k_newgame_keys[1]}, {436, 457, k_newgame_keys[2]},
    {458, 478, k_newgame_keys[3]}, {487, 523, k_newgame_keys[4]}, {526, 561, k_newgame_keys[5]},
    {580, 632, k_newgame_keys[6]}, {646, 673, k_newgame_keys[7]}, {678, 719, k_newgame_keys[8]},
};
const dvs_fingerprint k_print_5[] = {{"ru-116", 13974292, ""}};
// Cues that touch, such as 401 and 402, change the line without a blank frame, while 436 and 440
// leave 437 to 439 empty.
const dvs_cue k_cues_6[] = {
    {359, 401, k_newgame_keys[0]}, {402, 436, k_newgame_keys[1]}, {440, 467, k_newgame_keys[2]},
    {468, 501, k_newgame_keys[3]}, {502, 555, k_newgame_keys[4]}, {556, 608, k_newgame_keys[5]},
    {609, 657, k_newgame_keys[6]}, {658, 689, k_newgame_keys[7]}, {690, 723, k_newgame_keys[8]},
};
const dvs_fingerprint k_print_6[] = {{"es-117", 15510172, ""}};
const dvs_cue k_cues_7[] = {
    {357, 413, k_newgame_keys[0]}, {414, 433, k_newgame_keys[1]}, {442, 471, k_newgame_keys[2]},
    {472, 497, k_newgame_keys[3]}, {498, 552, k_newgame_keys[4]}, {553, 603, k_newgame_keys[5]},
    {604, 659, k_newgame_keys[6]}, {660, 692, k_newgame_keys[7]}, {693, 722, k_newgame_keys[8]},
};
const dvs_fingerprint k_print_7[] = {{"ptbr-117", 15496048, ""}};
// The last cue ends at 550, below the 606 frames in its row; from 551 on, dvs_cue_at runs through
// the whole array and returns -1.
const dvs_cue k_cues_8[] = {
    {278, 314, k_win_keys[0]}, {315, 344, k_win_keys[1]}, {354, 406, k_win_keys[2]},
    {413, 439, k_win_keys[3]}, {443, 487, k_win_keys[4]}, {491, 524, k_win_keys[5]},
    {525, 550, k_win_keys[6]},
};
const dvs_fingerprint k_print_8[] = {{"en-116", 13227104, ""}};
const dvs_cue k_cues_9[] = {
    {272, 315, k_win_keys[0]}, {316, 337, k_win_keys[1]}, {338, 391, k_win_keys[2]},
    {392, 433, k_win_keys[3]}, {438, 488, k_win_keys[4]}, {492, 526, k_win_keys[5]},
    {527, 555, k_win_keys[6]},
};
const dvs_fingerprint k_print_9[] = {{"ru-116", 12286452, ""}};
const dvs_cue k_cues_10[] = {
    {273, 315, k_win_keys[0]}, {316, 351, k_win_keys[1]}, {356, 408, k_win_keys[2]},
    {409, 432, k_win_keys[3]}, {433, 475, k_win_keys[4]}, {476, 512, k_win_keys[5]},
    {513, 554, k_win_keys[6]},
};
const dvs_fingerprint k_print_10[] = {{"es-117", 13247472, ""}};
const dvs_cue k_cues_11[] = {
    {272, 317, k_win_keys[0]}, {318, 346, k_win_keys[1]}, {357, 409, k_win_keys[2]},
    {410, 431, k_win_keys[3]}, {435, 479, k_win_keys[4]}, {480, 515, k_win_keys[5]},
    {516, 553, k_win_keys[6]},
};
const dvs_fingerprint k_print_11[] = {{"ptbr-117", 13274428, ""}};

}  // namespace

// Rows with the same name are told apart by fingerprint, and the first match wins. The cue count
// follows its array through sizeof, but the fingerprint count is a written 1: a second fingerprint
// added to an array stays unseen until that number is raised. Each row must pair the cue and
// fingerprint arrays of the same copy.
extern "C" const dvs_timeline dvs_timelines[] = {
    {"kelvointro.smk", 1585, k_cues_0, sizeof k_cues_0 / sizeof k_cues_0[0], k_print_0, 1},
    {"kelvointro.smk", 1585, k_cues_1, sizeof k_cues_1 / sizeof k_cues_1[0], k_print_1, 1},
    {"kelvointro.smk", 1585, k_cues_2, sizeof k_cues_2 / sizeof k_cues_2[0], k_print_2, 1},
    {"kelvointro.smk", 1585, k_cues_3, sizeof k_cues_3 / sizeof k_cues_3[0], k_print_3, 1},
    {"newgame.smk", 1085, k_cues_4, sizeof k_cues_4 / sizeof k_cues_4[0], k_print_4, 1},
    {"newgame.smk", 1085, k_cues_5, sizeof k_cues_5 / sizeof k_cues_5[0], k_print_5, 1},
    {"newgame.smk", 1085, k_cues_6, sizeof k_cues_6 / sizeof k_cues_6[0], k_print_6, 1},
    {"newgame.smk", 1085, k_cues_7, sizeof k_cues_7 / sizeof k_cues_7[0], k_print_7, 1},
    {"win.smk", 606, k_cues_8, sizeof k_cues_8 / sizeof k_cues_8[0], k_print_8, 1},
    {"win.smk", 606, k_cues_9, sizeof k_cues_9 / sizeof k_cues_9[0], k_print_9, 1},
    {"win.smk", 606, k_cues_10, sizeof k_cues_10 / sizeof k_cues_10[0], k_print_10, 1},
    {"win.smk", 606, k_cues_11, sizeof k_cues_11 / sizeof k_cues_11[0], k_print_11, 1},
};
// Has to stand after the table in this file, since sizeof needs the array's bound and the header
// declares it without one. The 12 rows give 12, and an added row is counted without a change here.
extern "C" const int32_t dvs_timeline_count = sizeof dvs_timelines / sizeof dvs_timelines[0];
