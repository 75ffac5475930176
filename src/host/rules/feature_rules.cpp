/*
 * Turns a few facts or a file name into a decision code, a short text or a flag, and leaves the
 * acting to the caller. File names are cut to their file part by rules_text before they are
 * compared. Quick save and dual stow read a record the caller fills and test its fields in a fixed
 * order, so the first test that applies settles the answer. Nothing is remembered between calls.
 */
#include "feature_rules.h"

#include <string.h>

#include "rules_gva.h"
#include "rules_text.h"

namespace {

// 1 when name is stem, or stem followed by ".smk" and nothing else, in any letter case.
bool is_video_named(const char *name, const char *stem) {
  // The prefix alone is not enough: for the stem "win", "window.smk" leaves "dow.smk" and is
  // refused, while "WIN.SMK" leaves ".SMK" and matches.
  if (!rules_text::starts_nocase(name, stem)) return false;
  const char *rest = name + strlen(stem);
  return *rest == '\0' || rules_text::equals_nocase(rest, ".smk");
}

constexpr size_t kQuickNameMax = 32;

}  // namespace

int32_t intro_video_of(const char *path) {
  if (path == nullptr) return INTRO_NONE;
  const char *name = rules_text::file_part(path, true);
  if (is_video_named(name, "kelvointro")) return INTRO_KELVOINTRO;
  if (is_video_named(name, "newgame")) return INTRO_NEWGAME;
  return INTRO_NONE;
}

const char *intro_video_name(int32_t kind) {
  switch (kind) {
    case INTRO_KELVOINTRO:
      return "kelvointro.smk";
    case INTRO_NEWGAME:
      return "newgame.smk";
    default:
      return "";
  }
}

int32_t is_ending_video(const char *path) {
  if (path == nullptr) return 0;
  return is_video_named(rules_text::file_part(path, true), "win") ? 1 : 0;
}

int32_t skip_intro_applies(int32_t enabled, int32_t kind, int32_t inner) {
  return (enabled && kind != INTRO_NONE && !inner) ? 1 : 0;
}

const char *qs_decision_name(int32_t decision) {
  switch (decision) {
    case QS_SAVE:
      return "save";
    case QS_LOAD_LEVEL:
      return "load from a level";
    case QS_LOAD_MENU:
      return "load from the main menu";
    case QS_NOT_HERE:
      return "not here";
    case QS_GAME_REFUSES:
      return "the game refuses";
    case QS_NOT_NOW:
      return "not now";
    case QS_NO_FILE:
      return "no quick save file";
    default:
      return "?";
  }
}

int32_t qs_decide_save(const qs_facts_t *facts) {
  if (facts == nullptr || facts->where != 1) return QS_NOT_HERE;
  // Busy is tested before the game's refusal, so a request made while busy reports QS_NOT_NOW even
  // if the game would refuse it too.
  if (facts->other_busy || facts->busy) return QS_NOT_NOW;
  if (!facts->game_allows_save) return QS_GAME_REFUSES;
  return QS_SAVE;
}

int32_t qs_decide_load(const qs_facts_t *facts) {
  if (facts == nullptr || facts->where == 0) return QS_NOT_HERE;
  if (facts->other_busy || facts->busy) return QS_NOT_NOW;
  if (!facts->file_exists) return QS_NO_FILE;
  // A place other than 0 and 1 counts as the main menu.
  return facts->where == 1 ? QS_LOAD_LEVEL : QS_LOAD_MENU;
}

int32_t qs_path(const char *folder, char *out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  if (folder == nullptr || folder[0] == '\0') {
    out[0] = '\0';
    return 0;
  }
  const size_t folder_len = strlen(folder);
  const bool has_separator = folder[folder_len - 1] == '\\';
  // Room for the whole result with its terminator: "C:\G" needs 4 + 1 + 12 + 1 = 18 bytes.
  // Checking before the first copy keeps a half-built path out of the buffer.
  const size_t need = folder_len + (has_separator ? 0 : 1) + strlen(QS_FILE_NAME) + 1;
  if (need > size) {
    out[0] = '\0';
    return 0;
  }
  memcpy(out, folder, folder_len);
  size_t used = folder_len;
  if (!has_separator) out[used++] = '\\';
  memcpy(out + used, QS_FILE_NAME, strlen(QS_FILE_NAME) + 1);
  return 1;
}

void qs_display_name(const char *text, char *out, size_t size) {
  if (out == nullptr || size == 0) return;
  size_t n = text == nullptr ? 0 : strlen(text);
  if (n > size - 1) n = size - 1;
  if (n > 20) n = 20;
  if (n > 0) memcpy(out, text, n);
  out[n] = '\0';
}

int32_t qs_is_quick_file(const char *path) {
  if (path == nullptr) return 0;
  return rules_text::equals_nocase(rules_text::file_part(path, true), QS_FILE_NAME) ? 1 : 0;
}

int32_t qs_filter_entries(void *records, int32_t count, int32_t stride, int32_t name_offset) {
  if (count <= 0 || records == nullptr) return 0;
  // Without a name field inside the record nothing can be recognised, so nothing is dropped.
  if (stride <= 0 || name_offset < 0 || name_offset >= stride) return count;
  uint8_t *base = static_cast<uint8_t *>(records);
  // The name can run at most to the end of its record. The range check above makes this at least
  // 1, which the terminator write below relies on.
  size_t name_len = static_cast<size_t>(stride - name_offset);
  if (name_len > kQuickNameMax) name_len = kQuickNameMax;
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t *record = base + static_cast<size_t>(i) * static_cast<size_t>(stride);
    // The name is read into a copy: the game's record is not written.
    char name[kQuickNameMax];
    memcpy(name, record + name_offset, name_len);
    name[name_len - 1] = '\0';
    if (qs_is_quick_file(name)) continue;
    // Records move only once one has been dropped. With the quick file at index 1 of 3, record 2
    // moves to place 1 and 2 is returned.
    if (kept != i)
      memmove(base + static_cast<size_t>(kept) * static_cast<size_t>(stride), record,
              static_cast<size_t>(stride));
    kept += 1;
  }
  return kept;
}

int32_t ds_needs_chooser(const ds_facts_t *facts) {
  return (facts != nullptr && facts->enabled && facts->command && facts->arm_or_wrist && facts->state == 0)
             ? 1
             : 0;
}

uint64_t ds_plan(const ds_facts_t *facts) {
  const uint64_t leave_empty = 1;
  // Bit 32 is the lowest bit of the high half, so ds_plan_from_back reads it as 1.
  const uint64_t from_back = 1ull << 32;
  if (!ds_needs_chooser(facts)) return 0;
  // A choice of 0 or more sets the leave-empty half alone; belt and back matter only when there is
  // no choice.
  if (facts->choice >= 0) return leave_empty;
  if (!facts->belt_full) return 0;
  return facts->back_full ? from_back : 0;
}

int32_t ds_stop_after_stow(int32_t leave_empty, int32_t state, int32_t state_after, int32_t hand_empty) {
  return (leave_empty && state == 3 && state_after == 4 && hand_empty) ? 1 : 0;
}

int32_t ds_pose_preload(int32_t state, int32_t slot, int32_t other_full, int32_t hand_empty) {
  if (slot < 0 || slot > 1) return -1;
  if (state == 3) return slot;
  // In state 5 the pose comes from the opposite slot: slot ^ 1 turns 0 into 1 and 1 into 0, which
  // is enough because slot was range-checked above.
  if (other_full && hand_empty && state == 5) return slot ^ 1;
  return -1;
}

int32_t ds_pose_swapped(int32_t state, int32_t state_after) {
  return (state == 3 && (state_after == 0 || state_after == 4)) ? 1 : 0;
}

int32_t sound_rearm(float *threshold, float margin, float now) {
  // The negated compare makes a NaN threshold or time change nothing. Threshold 50, now 3 and
  // margin 0.5 give 2.5.
  if (threshold == nullptr || !(*threshold > now)) return 0;
  *threshold = margin > 0.0f ? now - margin : now;
  return 1;
}

int32_t startup_disk_check_passes(void) {
  return 1;
}

uint32_t legacy_free_bytes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a * b * c + d;
}

int32_t legacy_disk_check_passes(uint32_t free_bytes, uint32_t megabytes) {
  return free_bytes >= megabytes * 1048576u ? 1 : 0;
}

void legacy_disk_geometry(uint64_t free_bytes, uint64_t total_bytes, legacy_disk_answer_t *out) {
  if (out == nullptr) return;
  // The cap meets the division without a step: 0x7FFFFFFF / 4096 is also 0x7FFFF, and that many
  // clusters of 8 * 512 bytes make 2147479552 bytes, just under 2^31.
  const uint32_t free_clusters =
      free_bytes > 0x7FFFFFFFull ? 0x7FFFFu : static_cast<uint32_t>(free_bytes / 4096);
  const uint32_t total = total_bytes > 0xFFFFFFFFull ? 0xFFFFFu : static_cast<uint32_t>(total_bytes / 4096);
  out->sectors_per_cluster = 8;
  out->bytes_per_sector = 512;
  out->free_clusters = free_clusters;
  out->total_clusters = total > free_clusters ? total : free_clusters;
}

int32_t safemode_prompt_args(uint32_t function, uint32_t a, uint32_t b, uint32_t c, const uint32_t *gva) {
  return (rules_gva_is(gva, 5, function) && a == 35 && b == 1 && c == 11) ? 1 : 0;
}
