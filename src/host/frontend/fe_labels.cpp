// Labels and HD pictures over the game's menus: the words painted into button pictures,
// plaque titles and the main menu's footer are taken out of the pictures once (picture repair)
// and set again in the chosen interface language; save pictures become their HD previews or a
// thumbnail of the frozen game frame; Direct Load shows the chosen level's picture. The caches
// here make every repair, preview and picture once while its key stays the same.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "dvh_edition.h"
#include "dvh_file_open.h"
#include "dvh_tr.h"
#include "frontend_hd.h"
#include "guest_access.h"
#include "lx_frontend.h"
#include "lx_l10n.h"
#include "lx_log.h"

namespace {

// The interface text's entry of the main menu's two-line legal notice.
constexpr const char *k_footer_key = "Footer::Copyright notice";

// A row matches on the window kind plus the control id. With id -1 it matches on the picture's
// size instead, and w and h are read only in that case.
struct ButtonLabel {
  uint8_t kind;
  int32_t id, w, h;
  const char *key;
};

// The same id means different words in different windows: 1000 is NEW GAME in kind 1 but QUIT in
// kind 3. In kind 9 the size decides, so an 80 by 42 picture is YES and a 65 by 42 one is NO. The
// search stops at the first match.
const ButtonLabel k_button_labels[] = {
    {1, 1000, 0, 0, "Menu::NEW GAME"},
    {1, 1001, 0, 0, "Menu::LOAD"},
    {1, 1002, 0, 0, "Menu::OPTIONS"},
    {1, 1003, 0, 0, "Menu::EXIT"},
    {3, 1000, 0, 0, "Menu::QUIT"},
    {3, 1001, 0, 0, "Menu::RESUME"},
    {3, 1002, 0, 0, "Menu::RESTART LEVEL"},
    {3, 1003, 0, 0, "Menu::SAVE"},
    {3, 1004, 0, 0, "Menu::LOAD"},
    {3, 1005, 0, 0, "Menu::OPTIONS"},
    {8, 1000, 0, 0, "Menu::CANCEL"},
    {8, 1001, 0, 0, "Menu::DESKTOP"},
    {8, 1002, 0, 0, "Menu::MAIN MENU"},
    {2, 1000, 0, 0, "Menu::CONTROLS"},
    {2, 1001, 0, 0, "Menu::VIDEO"},
    {2, 1002, 0, 0, "Menu::AUDIO"},
    {2, 1003, 0, 0, "Menu::CREDITS"},
    {2, 1004, 0, 0, "Menu::CLOSE"},
    {4, 1000, 0, 0, "Menu::CANCEL"},
    {4, 1001, 0, 0, "Menu::OK"},
    {5, 1000, 0, 0, "Menu::CANCEL"},
    {5, 1001, 0, 0, "Menu::OK"},
    {5, 1002, 0, 0, "Menu::DEFAULTS"},
    {6, 1000, 0, 0, "Menu::CANCEL"},
    {6, 1001, 0, 0, "Menu::OK"},
    {6, 1004, 0, 0, "Menu::DELETE"},
    {7, 1000, 0, 0, "Menu::CANCEL"},
    {7, 1001, 0, 0, "Menu::OK"},
    {7, 1005, 0, 0, "Menu::DELETE"},
    {10, 1000, 0, 0, "Menu::CANCEL"},
    {10, 1001, 0, 0, "Menu::OK"},
    {9, -1, 80, 42, "Menu::YES"},
    {9, -1, 65, 42, "Menu::NO"},
    {9, -1, 62, 42, "Menu::OK"},
    {9, -1, 118, 42, "Menu::CANCEL"},
};

// Both rectangles are in pixels of the 320 by 200 title picture and go to fp_engraved unchanged,
// so they hold for that size alone.
struct Title {
  uint8_t kind;
  fe_rect title, label;
  const char *key;
};

const Title k_titles[] = {{8, {108, 14, 216, 40}, {96, 13, 234, 41}, "Title::QUIT"},
                          {4, {26, 22, 130, 43}, {24, 20, 132, 44}, "Title::SOUND"}};

// One repaired picture, known by the address of its source pixels and their hash. A set failed
// flag is remembered, so a picture whose lettering can't be found is not searched again on later
// calls. states[1] to states[3] are separate malloc buffers owned by the entry.
struct LabelEntry {
  const uint16_t *source;
  uint32_t hash;
  int32_t failed;
  fp_result result;
  uint16_t *states[4];  // state 0 is result.pixels
  uint32_t state_hash[4];
};

// next is the slot the next miss takes over, going round the ring. The two line counters limit the
// log in log_label.
struct LabelCache {
  LabelEntry entries[FRONTEND_LABEL_ENTRIES];
  int32_t next;
  int32_t taken_out_lines;
  int32_t not_found_lines;
};

// The last level picture asked for. The name is kept even when no picture could be loaded, so null
// pixels under a matching name mean a remembered failure.
struct LevelPicture {
  char name[32];
  uint32_t *pixels;
  int32_t width, height;
  uint32_t hash;
};

// A preview is current while path, mtime and size all match. valid says the key is set, not that
// the picture loaded: picture.pixels stays null after a failed read.
struct SavePicture {
  char path[1024];
  int64_t mtime, size;
  sp_image picture;
  int32_t valid;
};

// Two previews replaced in turn, plus one thumbnail of the frozen frame, which is known by the
// frame's address and hash.
struct SavePictures {
  SavePicture entries[2];
  int32_t next;
  const uint16_t *frame;
  uint32_t frame_hash;
  sp_image thumbnail;
};

LabelCache s_labels = {};
LevelPicture s_level = {};
SavePictures s_saves = {};

// Starts at 1 because state 0 is the same pointer as result.pixels, which fp_free releases.
// Freeing it here too would be a double free.
void entry_clear(LabelEntry &e) {
  for (int k = 1; k < 4; ++k) free(e.states[k]);
  fp_free(&e.result);
  e = {};
}

// On a miss this claims the next slot of the ring and frees what was there. The caller recognises
// a new entry by null result.pixels with failed at 0, and must then fill it or mark it failed.
LabelEntry *label_entry(const uint16_t *pixels, uint32_t hash) {
  // An entry that was claimed but neither filled nor marked failed is not a hit. The hash is
  // compared as well as the address because the game may put other pixels at the same address.
  for (LabelEntry &e : s_labels.entries)
    if (e.source == pixels && e.hash == hash && (e.failed || e.result.pixels)) return &e;
  LabelEntry &e = s_labels.entries[s_labels.next];
  s_labels.next = (s_labels.next + 1) % FRONTEND_LABEL_ENTRIES;
  entry_clear(e);
  e.source = pixels;
  e.hash = hash;
  return &e;
}

// Repairs and failures are counted apart. The old counter value is tested against 7, so values 0
// to 7 give eight lines of each sort.
void log_label(const char *key, const LabelEntry *e) {
  if (e->failed) {
    if (s_labels.not_found_lines++ <= 7)
      lx_log("frontend", "\"%s\": its picture's lettering was not found, the picture is shown as it is", key);
  } else if (s_labels.taken_out_lines++ <= 7) {
    const fe_rect &r = e->result.lettering;
    lx_log("frontend", "\"%s\": lettering %d,%d-%d,%d taken out, \"%s\" set in its place", key, r.x0, r.y0,
           r.x1, r.y1, dvh_tr(key));
  }
}

// The translated text of an interface key, or null when the table has none.
const char *translation(const char *key) {
  return dvh_tr_has(key) ? dvh_tr_cp(key) : nullptr;
}

// Null when no game version is active; the result is passed on to fe_release_label_fix.
const char *edition_id() {
  const dvh_game_version_t *profile = dvh_active_profile();
  return profile ? profile->id : nullptr;
}

// Treats the picture as keyed, with its top left pixel as the key colour, so the pixels must be
// readable and not empty.
fp_picture keyed_picture(const fe_game_picture &p) {
  return {p.pixels, p.width, p.height, p.pitch, 1, p.pixels[0]};
}

// The repair reports its rectangles relative to the picture, so they are moved by the widget's
// corner: lettering from 10 to 70 in a widget at x 200 lands at 210 to 270. kind is 1 for buttons
// and 2 for titles.
void widget_lettering(fe_scene *scene, fe_widget *w, const LabelEntry &e, const char *text, uint8_t kind) {
  w->released_picture = nullptr;
  w->lettering = kind;
  w->text = fe_scene_text(scene, text);
  w->colour = e.result.colour;
  w->lettering_rect = fe_rect_offset(e.result.lettering, w->rect.x0, w->rect.y0);
  w->label_box = fe_rect_offset(e.result.label, w->rect.x0, w->rect.y0);
}

// Resetting the entry also clears valid, so the lookups pass it over afterwards.
void save_entry_free(SavePicture &e) {
  save_preview_free(&e.picture);
  e = {};
}

// The save path of the Load or Save window's selected entry, or 0.
int selected_save_path(const fe_reader *c, char *out, size_t size) {
  // Three words lie in a row from here: the list object, then the begin and end of its entries.
  // Kind 6 holds them four bytes earlier than the other window.
  const uint32_t base = c->window_class.kind == 6 ? 52 : 56;
  // The list's first word must equal the address-table entry before its selection at +60 is
  // believed. Entries are 84 bytes, so a span that is not a multiple of 84 is refused.
  uint32_t list = 0, begin = 0, end = 0, method = 0, selected = 0;
  if (!guest_read32(c->window + base, &list) || !guest_read32(c->window + base + 4, &begin) ||
      !guest_read32(c->window + base + 8, &end) || list == 0 || !guest_read32(list, &method) ||
      method != dvh_gva[164] || !guest_read32(list + 60, &selected) || end < begin || (end - begin) % 84 != 0)
    return 0;
  // The signed test refuses -1 and other negative selections. A span of 252 bytes holds three
  // entries, so 0 to 2 pass.
  if (int32_t(selected) < 0 || selected >= (end - begin) / 84) return 0;
  char name[64];
  // A name holding a separator or a colon is refused, so the joined path adds a single component
  // to the folder.
  if (!guest_read_string(begin + 84 * selected + 40, name, sizeof name) || !name[0] || strpbrk(name, "\\/:"))
    return 0;
  const char *folder = fe_host_user_folder();
  if (folder == nullptr || !folder[0]) return 0;
  const size_t n = strlen(folder);
  const bool ends = folder[n - 1] == '\\';
  const int written = snprintf(out, size, "%s%s%s", folder, ends ? "" : "\\", name);
  // snprintf returns the length it wanted to write, so a cut path shows as written >= size. The
  // 1023 limit keeps the path within SavePicture::path with its terminator.
  return written > 0 && size_t(written) < size && written <= 1023;
}

// The widget borrows the pixels and the cache keeps owning them. Rows are packed, so the pitch is
// the width, counted in pixels.
void give_alt(fe_widget *w, const sp_image &image, uint32_t hash) {
  w->alt_picture = image.pixels;
  w->picture_w = image.width;
  w->picture_h = image.height;
  w->picture_pitch = image.width;
  w->picture_hash = hash;
}

}  // namespace

// Swaps the scene's backdrop for a copy without the notice and hands the translated notice over as
// text. Without a translation, or after a failed repair, the scene is left as it was.
void fe_labels_footer(fe_scene *scene) {
  if (l10n_release_language() != 0 || !dvh_tr_has(k_footer_key)) return;
  LabelEntry *e = label_entry(scene->backdrop, scene->backdrop_hash);
  if (!e->result.pixels && !e->failed) {
    const fp_picture art = {scene->backdrop, 640, 480, scene->backdrop_pitch, 0, 0};
    // The notice is searched for in the bottom band of the 640 by 480 backdrop and must come out
    // as exactly two lines. Any other count is dropped as a failure, so a wrong match is not
    // painted out.
    if (!fp_light(&art, {66, 452, 566, 480}, &e->result) || e->result.lines != 2) {
      fp_free(&e->result);
      e->failed = 1;
    } else {
      e->states[0] = e->result.pixels;
    }
    log_label("Footer", e);
  }
  if (e->failed) return;
  scene->backdrop = e->result.pixels;
  scene->backdrop_pitch = 640;
  // Deriving the hash from the old one gives the repaired backdrop its own identity, yet the same
  // one each time for the same source.
  scene->backdrop_hash = fe_hash(scene->backdrop_hash, "footer", 6);
  scene->footer_text = fe_scene_text(scene, dvh_tr_cp(k_footer_key));
  // The sides are those of the searched band, while top and bottom follow the lettering actually
  // found.
  scene->footer_rect = {66, e->result.lettering.y0, 566, e->result.lettering.y1};
}

// p is the button state, 0 to 3. The lettering is found by comparing states 0 and 1; the other
// states are made from that result when first shown. Each early return leaves the widget with the
// game's own picture.
void fe_labels_button(fe_reader *c, fe_widget *w, uint32_t control, int32_t p) {
  const uint8_t kind = c->window_class.kind;
  const ButtonLabel *row = nullptr;
  for (const ButtonLabel &b : k_button_labels)
    if (b.kind == kind && (b.id == w->id || (b.id == -1 && b.w == w->picture_w && b.h == w->picture_h))) {
      row = &b;
      break;
    }
  if (row == nullptr) return;
  const char *release = fe_release_label_fix(edition_id(), kind, w->id);
  const char *text = fe_button_text(int(l10n_release_language()), translation(row->key), release);
  if (text == nullptr) return;
  uint32_t a0 = 0, a1 = 0;
  fe_game_picture p0, p1;
  // The control holds the addresses of its state pictures from +44 on, four bytes apart. fp_button
  // takes both pictures together, so differing sizes are refused.
  if (!guest_read32(control + 44, &a0) || !guest_read32(control + 48, &a1) || !read_image(a0, &p0) ||
      !read_image(a1, &p1) || p0.width != p1.width || p0.height != p1.height)
    return;
  const uint32_t hash0 = fe_picture_hash(p0.pixels, p0.width, p0.height, p0.pitch);
  LabelEntry *e = label_entry(p0.pixels, hash0);
  if (!e->result.pixels) {
    if (e->failed) return;
    const fp_picture normal = keyed_picture(p0), pressed = keyed_picture(p1);
    if (!fp_button(&normal, &pressed, &e->result)) {
      e->failed = 1;
    } else {
      e->states[0] = e->result.pixels;
      e->state_hash[0] = fe_hash(hash0, "clean", 5);
    }
    log_label(row->key, e);
    if (e->failed) return;
  }
  // p indexes the four-long states and state_hash arrays, so it is checked before either is
  // touched.
  if (p < 0 || p > 3) return;
  // State 0 was set by the repair, so this branch runs for states 1 to 3, once each while the
  // entry lives. For p = 2 the picture's address is read at control + 52.
  if (!e->states[p]) {
    uint32_t ap = 0;
    fe_game_picture state;
    if (!guest_read32(control + 44 + 4 * uint32_t(p), &ap) || !read_image(ap, &state) ||
        state.width != e->result.width || state.height != e->result.height)
      return;
    uint16_t *buffer = static_cast<uint16_t *>(malloc(size_t(state.width) * size_t(state.height) * 2));
    const fp_picture input = keyed_picture(state);
    // Nothing is stored on failure, so the next call tries this state again. free accepts the null
    // of a failed malloc.
    if (buffer == nullptr || !fp_tone(&e->result, &input, buffer)) {
      free(buffer);
      return;
    }
    e->states[p] = buffer;
    const uint32_t index = uint32_t(p);
    // Mixing in the state index gives each state of one button a different hash.
    e->state_hash[p] = fe_hash(hash0, &index, 4);
  }
  w->picture = e->states[p];
  w->picture_hash = e->state_hash[p];
  w->picture_pitch = e->result.width;
  // The key colour is read from the repaired picture, as keyed_picture does for the sources.
  w->key_colour = e->result.pixels[0];
  widget_lettering(c->scene, w, *e, text, 1);
}

// Works on the picture the widget already carries, so that must be set first. Sizes other than 320
// by 200 are passed over because the rectangles in k_titles would not fit them.
void fe_labels_title(fe_reader *c, fe_widget *w) {
  const Title *row = nullptr;
  for (const Title &t : k_titles)
    if (t.kind == c->window_class.kind) row = &t;
  if (row == nullptr || w->picture_w != 320 || w->picture_h != 200 || l10n_release_language() != 0 ||
      !dvh_tr_has(row->key))
    return;
  LabelEntry *e = label_entry(w->picture, w->picture_hash);
  if (!e->result.pixels && !e->failed) {
    const fp_picture input = {w->picture,       w->picture_w, w->picture_h,
                              w->picture_pitch, w->keyed,     w->key_colour};
    if (!fp_engraved(&input, row->title, row->label, &e->result)) {
      e->failed = 1;
    } else {
      e->states[0] = e->result.pixels;
      e->state_hash[0] = fe_hash(w->picture_hash, "title", 5);
    }
    log_label(row->key, e);
  }
  if (e->failed) return;
  w->picture = e->result.pixels;
  w->picture_pitch = e->result.width;
  w->picture_hash = e->state_hash[0];
  widget_lettering(c->scene, w, *e, dvh_tr_cp(row->key), 2);
}

// The sources are tried in order: the selected save's HD preview, the frozen frame when a kind 7
// window has no selected save, then the game's own thumbnail. It returns 0 only when the scene
// gives no widget, so 1 does not promise a picture.
int fe_labels_save_picture(fe_reader *c, uint32_t control, fe_rect rect) {
  char path[1024];
  const int has_path = selected_save_path(c, path, sizeof path);
  uint32_t address = 0;
  fe_game_picture thumb = {};
  const int has_thumb = guest_read32(control + 36, &address) && read_image(address, &thumb);
  // Keeps the caller's corner but takes the size of the game's thumbnail, so a preview fills the
  // same area.
  if (has_thumb) rect = {rect.x0, rect.y0, rect.x0 + thumb.width, rect.y0 + thumb.height};
  fe_widget *w = fe_scene_widget(c->scene, 7, 1003, rect);
  if (w == nullptr) return 0;
  w->variant = 2;
  if (has_path) {
    char preview[1024];
    int64_t mtime = 0, size = 0;
    if (save_preview_path(path, preview, sizeof preview) && fe_host_file_stamp(preview, &mtime, &size)) {
      SavePicture *hit = nullptr;
      // A rewritten preview has a new time or size, misses here and is read again.
      for (SavePicture &e : s_saves.entries)
        if (e.valid && strcasecmp(e.path, path) == 0 && e.mtime == mtime && e.size == size) hit = &e;
      if (hit == nullptr) {
        hit = &s_saves.entries[s_saves.next];
        s_saves.next = (s_saves.next + 1) % 2;
        save_entry_free(*hit);
        snprintf(hit->path, sizeof hit->path, "%s", path);
        // The key is set before loading, so an unreadable preview is neither read nor reported
        // again until its stamp changes, its slot is reused or fe_labels_forget_save drops it.
        hit->mtime = mtime, hit->size = size, hit->valid = 1;
        if (!save_preview_load(path, &hit->picture))
          frontend_hd_count_line("a save picture could not be read, the game's thumbnail is shown: %s",
                                 preview);
      }
      if (hit->picture.pixels) {
        give_alt(w, hit->picture, fe_hash(fe_hash(0, path, strlen(path)), &mtime, 8));
        return 1;
      }
    }
  } else if (c->window_class.kind == 7) {
    const uint16_t *frame = nullptr;
    int32_t fw = 0, fh = 0;
    int64_t pitch = 0;
    if (fe_host_frozen_picture(&frame, &fw, &fh, &pitch)) {
      const uint32_t hash = fe_hash_pixels(frame, fw, fh, int32_t(pitch), 13);
      // The frame can change in place at the same address, so its hash is compared too. A failed
      // shrink leaves no thumbnail, which makes the next call try again.
      if (!s_saves.thumbnail.pixels || s_saves.frame != frame || s_saves.frame_hash != hash) {
        save_preview_free(&s_saves.thumbnail);
        s_saves.frame = frame;
        s_saves.frame_hash = hash;
        if (!save_preview_shrink(frame, fw, fh, int32_t(pitch), &s_saves.thumbnail)) s_saves.frame = nullptr;
      }
      if (s_saves.thumbnail.pixels) {
        give_alt(w, s_saves.thumbnail, hash);
        return 1;
      }
    }
  }
  if (has_thumb) {
    w->picture = thumb.pixels;
    w->picture_w = thumb.width;
    w->picture_h = thumb.height;
    w->picture_pitch = thumb.pitch;
    w->key_colour = thumb.pixels[0];
    w->keyed = 0;
    w->picture_hash = fe_picture_hash(thumb.pixels, thumb.width, thumb.height, thumb.pitch);
  }
  return 1;
}

// Looks for the file only when the level's picture name changes; otherwise the cached picture, or
// the remembered lack of one, is used.
void fe_labels_level_picture(fe_reader *c, fe_widget *w) {
  if (c->selected < 0) return;
  const char *name = fe_level_picture(c->selected_text);
  // The stored name is cut to 31 characters, so just that many are compared. Comparing more would
  // make a longer name miss on every call.
  if (strncmp(name, s_level.name, sizeof s_level.name - 1) != 0) {
    free(s_level.pixels);
    s_level = {};
    snprintf(s_level.name, sizeof s_level.name, "%s", name);
    // Through the emulated drives, so that Linux paths and the custom level's overlay hold.
    static const char *const k_dirs[] = {"data\\menu\\", "menu\\"};
    for (const char *dir : k_dirs) {
      char game[128], host[1024];
      snprintf(game, sizeof game, "%s%s", dir, s_level.name);
      if (!fe_host_level_file(game, host, sizeof host)) continue;
      // Opened without waiting: a named pipe or a device in the picture's place is no picture.
      FILE *f = dvh_fopen_regular(host, nullptr, 0);
      if (f == nullptr) continue;
      long size = -1;
      if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
      // Sizes from 1 byte to just under 64 MiB are read. ftell's -1 on failure falls outside that
      // range and leaves bytes null.
      uint8_t *bytes = size >= 1 && size <= 67108863 ? static_cast<uint8_t *>(malloc(size_t(size))) : nullptr;
      bool read =
          bytes != nullptr && fseek(f, 0, SEEK_SET) == 0 && fread(bytes, 1, size_t(size), f) == size_t(size);
      fclose(f);
      uint32_t *argb = nullptr;
      int32_t tw = 0, th = 0;
      if (read && fa_tga_decode(bytes, size_t(size), &argb, &tw, &th)) {
        // Ownership moves to the cache. Clearing argb turns the free below into a no-op for a
        // decoded picture.
        s_level.pixels = argb;
        argb = nullptr;
        s_level.width = tw, s_level.height = th;
        s_level.hash = fe_hash(0, s_level.name, strlen(s_level.name));
      }
      free(argb);
      free(bytes);
      break;
    }
  }
  if (s_level.pixels == nullptr) return;
  w->alt_picture = s_level.pixels;
  w->picture_w = s_level.width;
  w->picture_h = s_level.height;
  w->picture_pitch = s_level.width;
  w->picture_hash = s_level.hash;
  w->text = fe_scene_text(c->scene, c->selected_text);
}

// Drops a save's cached preview, so the next fe_labels_save_picture reads it from disk even if its
// time and size look unchanged.
void fe_labels_forget_save(const char *path) {
  if (path == nullptr) return;
  for (SavePicture &e : s_saves.entries)
    if (e.valid && strcasecmp(e.path, path) == 0) save_entry_free(e);
}

// Counts the entries that hold a repaired picture; remembered failures are left out.
int32_t fe_labels_repaired(void) {
  int32_t n = 0;
  for (const LabelEntry &e : s_labels.entries) n += e.result.pixels != nullptr;
  return n;
}

// The buffers must be freed before the structs are zeroed, since zeroing loses the pointers.
// Widgets and scenes that borrowed these pixels must not be painted afterwards. Zeroing also
// restarts the log counters.
void release_all(void) {
  for (LabelEntry &e : s_labels.entries) entry_clear(e);
  s_labels = {};
  free(s_level.pixels);
  s_level = {};
  frontend_hd_state &hd = frontend_hd;
  free(hd.layer);
  hd.layer = nullptr;
  hd.layer_w = hd.layer_h = 0;
  hd.previous_valid = 0;
  lx_frontend_release_buffers();
  fe_painter_trim(hd.painter);
  for (SavePicture &e : s_saves.entries) save_entry_free(e);
  save_preview_free(&s_saves.thumbnail);
  s_saves = {};
  fe_host_layer_release();
}
