#include "l10n_overrides.h"

#include <cstdint>
#include <cstring>

#include "dvh_edition.h"
#include "dvh_tr.h"
#include "dvh_tutorial.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "lx_contract.h"
#include "lx_l10n.h"
#include "lx_log.h"

namespace {

constexpr uint32_t kMaxRepeats = 6;
constexpr uint32_t kMaxLines = 32, kMaxLineText = 1024;

lx_native_fn s_caption = nullptr, s_text_action = nullptr;

enum Repeated { kShown, kUntranslated, kUnreadable, kTutorial, kLevelText, kRepeatedCount };
uint32_t s_repeats[kRepeatedCount];

bool may_log(Repeated which) {
  if (s_repeats[which] >= kMaxRepeats) return false;
  ++s_repeats[which];
  return true;
}

// The guest's caption block copied from its count to the end of its last line, the size field
// left 0 (the fingerprint leaves it out); its length, 0 when the block is not readable.
uint8_t s_block[8 + kMaxLines * (4 + kMaxLineText) + 1];  // + 1: a last line read one byte past its limit

uint32_t read_block(uint32_t block) {
  uint32_t count = 0;
  if (!guest_read32(block + 4, &count) || count < 1 || count > kMaxLines) return 0;
  std::memset(s_block, 0, 4);
  std::memcpy(s_block + 4, &count, 4);
  uint32_t at = 8;
  for (uint32_t line = 0; line < count; ++line) {
    uint32_t value = 0;
    char *text = reinterpret_cast<char *>(s_block + at + 4);
    if (!guest_read32(block + at, &value) || !guest_read_string(block + at + 4, text, kMaxLineText + 1))
      return 0;
    const size_t length = std::strlen(text);
    if (length >= kMaxLineText) return 0;  // its end is not within 1024 bytes
    std::memcpy(s_block + at, &value, 4);
    at += 4 + uint32_t(length) + 1;
  }
  return at;
}

}  // namespace

extern "C" {

void l10n_install(void) {
  // The saved originals are kept: after a refusal the slot may still hold a replacement
  // installed earlier over the same registry.
  for (uint32_t &r : s_repeats) r = 0;
  const l10n_counts_t n = l10n_counts();
  if (n.captions + n.port_captions > 0 &&
      !guest_override_install(dvh_gva[L10N_SLOT_CAPTION], l10n_caption_override, &s_caption))
    lx_log("l10n", "the caption override is missing: subtitles stay English");
  if ((n.strings > 0 || n.interface_entries > 0) &&
      !guest_override_install(dvh_gva[L10N_SLOT_TEXT_ACTION], l10n_text_action_override, &s_text_action))
    lx_log("l10n", "the TEXT action override is missing: level texts stay English");
}

// Nothing here holds an object with a destructor across the game's function, which may stop.
void l10n_caption_override(void) {
  uint32_t object = 0, sample = 0, head = 0, block = 0;
  if (g_alias_entry || !l10n_caption_scan_done() || !guest_read32(g_esp + 4, &object) || !object ||
      !guest_read32(object + 32, &sample) || !sample || !guest_read32(sample, &head) || (head & 0xFF) != 0 ||
      !guest_read32(sample + 4, &block) || !block)
    return s_caption();
  uint32_t size = 0;
  const void *translated = nullptr;
  {
    const uint32_t length = read_block(block);
    if (length == 0) {
      if (may_log(kUnreadable))
        lx_log("l10n", "a sample's caption block is not readable: its captions are not shown");
      return s_caption();
    }
    translated = l10n_caption_for(s_block, length, &size);
  }
  if (!translated) {
    if (may_log(kUntranslated)) lx_log("l10n", "subtitle without a translation: English shown");
    return s_caption();
  }
  const uint32_t copy = guest_keep(translated, size);
  if (!copy || !guest_write32(sample + 4, copy)) return s_caption();
  if (may_log(kShown)) lx_log("l10n", "subtitle shown translated (%s)", l10n_language());
  s_caption();
  guest_write32(sample + 4, block);
}

void l10n_text_action_override(void) {
  const uint32_t object = g_ecx;
  uint32_t text = 0, reserved = 0;
  if (g_alias_entry || !object || !guest_read32(object + 20, &text) || !text ||
      !guest_read32(object + 24, &reserved) || reserved)
    return s_text_action();
  char english[kMaxLineText];
  if (!guest_read_string(text, english, sizeof english)) return s_text_action();
  const char *key = dvh_tutorial_key(english);
  if (key && dvh_tr_has(key)) {
    const char *shown = dvh_tr_cp(key);
    const uint32_t copy = guest_keep(shown, uint32_t(std::strlen(shown) + 1));
    if (copy && guest_write32(object + 20, copy)) {
      if (may_log(kTutorial))
        lx_log("l10n", "tutorial text translated (%s): \"%s\"", l10n_language(), english);
      s_text_action();
      guest_write32(object + 20, text);
      return;
    }
  }
  if (may_log(kLevelText)) lx_log("l10n", "level text without a translation, English shown: \"%s\"", english);
  s_text_action();
}

}  // extern "C"
