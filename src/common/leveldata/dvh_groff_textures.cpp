// The texture list of a world, its two repairs in memory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "dvh_alloc.h"
#include "dvh_groff.h"
#include "dvh_groff_internal.h"
#include "dvh_texture_set.h"

using namespace dvh::groff;

namespace {

// At most 127 characters are taken, which leaves to[127] for the terminator; longer names are cut.
// The array reference makes the compiler refuse a buffer of another size.
void copy_text(char (&to)[128], const char *from) {
  size_t n = strnlen(from, 127);
  memcpy(to, from, n);
  to[n] = '\0';
}

// A power of two has one bit set, so v & (v - 1) clears it to 0: 256 & 255 is 0, but 96 & 95 is
// 64. Zero would pass that test and is caught first.
bool odd_side(uint32_t v) {
  return v == 0 || (v & (v - 1)) != 0;
}

// The list being built, with its hash table from texture hash to item.
struct Builder {
  const dvh_groff *w;
  const dvh_texture_set *set;
  dvh_groff_texture_list *list;
  // Items that list->items has space for; list->count must not pass it. It has to be above zero
  // before item() runs, because growth doubles it.
  uint32_t room = 0;
  // Holds positions in list->items rather than pointers, so its entries stay right when the array
  // moves.
  dvh_groff_ids index{};
  dvh_groff_ids dollars{};  // "$" text values by Name hash

  // Frees the two lookup tables alone. The list belongs to the caller and outlives the builder.
  ~Builder() {
    free(index.slots);
    free(dollars.slots);
  }

  bool rebuild(uint32_t entries) {
    free(index.slots);
    // Cleared at once, so that the destructor does not free the old block a second time if
    // ids_init fails and leaves the field alone.
    index.slots = nullptr;
    if (!ids_init(&index, entries)) return false;
    for (uint32_t i = 0; i < list->count; ++i) ids_insert(&index, list->items[i].hash, i);
    return true;
  }

  // The item of a hash, appended when new; null on allocation failure.
  dvh_groff_texture *item(uint32_t hash, const char *name, const char *bump) {
    // The hash alone decides: the first name seen with a hash is the one the item keeps. A
    // returned pointer holds until the next call, since an append may move the array.
    uint32_t i = ids_find(&index, hash);
    if (i != k_none) return &list->items[i];
    if (list->count == room) {
      auto *grown = static_cast<dvh_groff_texture *>(
          dvh_alloc_again(list->items, uint64_t(room) * 2, sizeof(dvh_groff_texture)));
      // list->items still has the old pointer here, which the caller's cleanup needs.
      if (!grown) return nullptr;
      list->items = grown;
      room *= 2;
      // The table is made anew for the doubled room, for example 512 after 256, and takes in the
      // items listed so far.
      if (!rebuild(room)) return nullptr;
    }
    dvh_groff_texture *t = &list->items[list->count];
    memset(t, 0, sizeof *t);
    copy_text(t->name, name);
    copy_text(t->bump, bump);
    t->hash = hash;
    // The old count is the new item's index, and the same step makes the item part of the list.
    ids_insert(&index, hash, list->count++);
    return t;
  }

  // Depends on the set and the hash alone, so running it again for a texture met in several
  // objects writes the same answers.
  void entry_fields(dvh_groff_texture *t) {
    const uint8_t *e = set_find(set, t->hash);
    t->in_set = e != nullptr;
    t->odd_size = e && (odd_side(rd32(e + 8)) || odd_side(rd32(e + 12)));
    t->has_picture = e && has_picture(set, e);
  }

  bool dollar_named(const char *name) {
    uint32_t i = ids_find(&dollars, name_hash(0, name));
    // Two texts can share a hash, so the text itself is compared too. Case is ignored because
    // name_hash lowers A-Z.
    return i != k_none && strcasecmp(w->values[i].payload.text, name) == 0;
  }

  bool object(uint32_t index);
};

// Whether the object's geometry uses a surface number (true when it cannot be read).
bool uses_surface(const dvh_groff *w, const View &view, uint32_t surface) {
  Mesh mesh;
  if (mesh_of(w, view, &mesh)) {
    for (uint32_t i = 0; i < mesh.polygon_count; ++i)
      if (rd32(mesh.polygons + 40ull * i + 24) == surface) return true;
    return false;
  }
  Model model;
  // Geometry that is neither a readable mesh nor a readable model counts as using the surface, so
  // its texture is still given a user.
  if (!model_of(w, view.shape, view.mapping_id, view.has_mapping, &model)) return true;
  for (uint32_t i = 0; i < model.g; ++i)
    if (rd32(model.surfaces + 4ull * i) == surface) return true;
  return false;
}

// False means that memory ran out and stops the whole list. A hidden object or one without a
// material returns true, so that the loop goes on to the next.
bool Builder::object(uint32_t i) {
  View view = object_at(w, i);
  const char *name = object_name(w, i);
  if (is_flag_zero(property_from(w, view.table, k_visible))) return true;
  const dvh_groff_section *material = material_of(w, view);
  if (!material) return true;
  uint32_t count = surface_count(w, material);
  const char *cls = text_or_empty(property_from(w, view.table, k_class));
  // Such objects still put their textures in the list, but their surfaces do not mark a texture as
  // used. An object named with "$" is set aside unless some text value of the world names it.
  bool aside = strcmp(cls, "CMagnet") == 0 || (name[0] == '$' && !dollar_named(name));
  const uint8_t *md = section_data(w, material);
  // A surface takes 12 bytes, 8 in the first table and 4 for its bump id, so the section's size
  // caps a count that is too large. A count of 10 in 100 bytes gives 8.
  uint32_t usable = std::min<uint64_t>(count, material->size / 12);
  bool bumped = false;
  // The bump ids follow all the texture ids: a section too short for its count has none to read.
  bool whole = material->size >= 4 + 12ull * count;
  for (uint32_t s = 0; whole && s < usable && !bumped; ++s) {
    // With a count of 10, surface 2 has its bump id at 4 + 80 + 8 = 92. One bump name that is not
    // empty is enough to mark the textures of the whole object.
    const char *bump = symbol(w, rd32(md + 4 + 8ull * count + 4ull * s));
    bumped = bump && *bump;
  }
  for (uint32_t s = 0; s < usable; ++s) {
    Texture tex;
    if (!surface_of(w, view.table, material, s, &tex)) continue;
    dvh_groff_texture *t = item(tex.hash, tex.name, tex.bump);
    if (!t) return false;
    if (bumped) t->bumped = 1;
    // The used test comes before the scan of the geometry, so a texture keeps its first user and
    // is not searched for again.
    if (!aside && !t->used && uses_surface(w, view, s)) {
      copy_text(t->user, name);
      t->used = 1;
    }
    entry_fields(t);
  }

  // Animated textures, named under the world's texture folder.
  float shade = shade_of(w, view.table, -1);
  for (uint32_t n = 0; n < 30; ++n) {
    const char *anim = text_or_empty(property_from(w, view.table, uint8_t(k_anim + n)));
    // The run ends at the first number without a name; later ones are not looked at.
    if (!*anim) break;
    const char *anim_b = text_or_empty(property_from(w, view.table, uint8_t(k_anim_b + n)));
    char texture[300], bump[300] = "";
    snprintf(texture, sizeof texture, "%s%.128s", w->texture_folder, anim);
    // Without a second name bump stays empty. Adding the folder anyway would give a bump path and
    // change the hash.
    if (*anim_b) snprintf(bump, sizeof bump, "%s%.128s", w->texture_folder, anim_b);
    dvh_groff_texture *t = item(texture_hash(texture, bump, shade), texture, bump);
    if (!t) return false;
    if (!t->used) {
      copy_text(t->user, name);
      t->used = 1;
    }
    entry_fields(t);
  }

  // Curved bump maps.
  Mesh mesh;
  Model model;
  if (mesh_of(w, view, &mesh)) {
    for (uint32_t p = 0; p < mesh.polygon_count; ++p) {
      const uint8_t *pg = mesh.polygons + 40ull * p;
      Texture tex;
      if (!(rd32(pg + 28) & 4) || !surface_of(w, view.table, material, rd32(pg + 24), &tex)) continue;
      // State 0 is no case for the list and 2 is a curved map missing from the set. The counts go
      // by polygon: two polygons with one texture add 2.
      int state = curved_state(set, mesh, p, tex.hash, set_find(set, tex.hash));
      if (!state) continue;
      dvh_groff_texture *t = item(tex.hash, tex.name, tex.bump);
      if (!t) return false;
      t->curved += 1;
      if (state == 2) t->curved_missing += 1;
    }
  } else if (set && is_flag_set(property_from(w, view.table, k_curved)) &&
             model_of(w, view.shape, view.mapping_id, view.has_mapping, &model)) {
    // Taken once for the model, then joined with each texture's hash to make the key looked up in
    // set->curved.
    uint32_t geometry = geometry_hash(model);
    for (uint32_t f = 0; f < model.g; ++f) {
      Texture tex;
      if (!surface_of(w, view.table, material, rd32(model.surfaces + 4ull * f), &tex)) continue;
      const uint8_t *e = set_find(set, tex.hash);
      if (!e || rd32(e + 32) == 0) continue;
      dvh_groff_texture *t = item(tex.hash, tex.name, tex.bump);
      if (!t) return false;
      t->curved += 1;
      if (set->curved_flag && ids_find(&set->curved, curved_model_key(geometry, tex.hash)) == k_none)
        t->curved_missing += 1;
    }
  }
  return true;
}

}  // namespace

extern "C" void dvh_groff_textures_free(dvh_groff_texture_list *list) {
  if (!list) return;
  free(list->items);
  // Clears pointer and counts, so a second call finds nothing to free. The struct itself stays the
  // caller's.
  memset(list, 0, sizeof *list);
}

extern "C" int dvh_groff_textures(const dvh_groff *w, const dvh_texture_set *set,
                                  dvh_groff_texture_list *list) {
  memset(list, 0, sizeof *list);
  if (!w) return 0;
  Builder b{w, set, list};
  b.room = 256;
  list->items = static_cast<dvh_groff_texture *>(dvh_alloc(b.room, sizeof(dvh_groff_texture)));
  bool ok = list->items && ids_init(&b.index, 256) && ids_init(&b.dollars, w->value_count);
  // The "$" texts must be in place before the first object is read, because dollar_named looks in
  // them.
  for (uint32_t i = 0; ok && i < w->value_count; ++i)
    if (w->values[i].type == 5 && w->values[i].payload.text[0] == '$')
      ids_insert(&b.dollars, name_hash(0, w->values[i].payload.text), i);
  for (uint32_t i = 0; ok && i < w->object_count; ++i) ok = b.object(i);
  if (!ok) {
    dvh_groff_textures_free(list);
    return 0;
  }
  // Sorting moves the items, so the builder's index no longer fits them and item() must not be
  // called after this. Equal names are ordered by hash, which is unique in the list.
  std::sort(list->items, list->items + list->count,
            [](const dvh_groff_texture &x, const dvh_groff_texture &y) {
              int c = strcasecmp(x.name, y.name);
              return c ? c < 0 : x.hash < y.hash;
            });
  for (uint32_t i = 0; i < list->count; ++i) {
    list->curved += list->items[i].curved;
    list->curved_missing += list->items[i].curved_missing;
  }
  return 1;
}

// Decides from w and writes to bytes at the same offsets, so bytes must have the layout of
// w->data. Returns the number of flattened polygons and surfaces, 0 also when w or bytes is null.
extern "C" uint32_t dvh_groff_flatten_curved(const dvh_groff *w, const dvh_texture_set *set, uint8_t *bytes) {
  if (!w || !bytes) return 0;
  uint32_t changed = 0;
  for (uint32_t i = 0; i < w->object_count; ++i) {
    View view = object_at(w, i);
    const dvh_groff_section *material = material_of(w, view);
    Mesh mesh;
    Model model;
    if (material && mesh_of(w, view, &mesh)) {
      for (uint32_t p = 0; p < mesh.polygon_count; ++p) {
        const uint8_t *pg = mesh.polygons + 40ull * p;
        Texture tex;
        if (!(rd32(pg + 28) & 4) || !surface_of(w, view.table, material, rd32(pg + 24), &tex)) continue;
        const uint8_t *e = set_find(set, tex.hash);
        // Textures without a picture are left as they are here; dvh_groff_hide_unusable deals with
        // those.
        if (curved_state(set, mesh, p, tex.hash, e) != 2 || !has_picture(set, e)) continue;
        // The flags are little-endian, so bit value 4 lies in their first byte: 0x07 becomes 0x03
        // and the other flags stay.
        bytes[(pg + 28) - w->data] &= uint8_t(~4u);
        ++changed;
      }
    } else if (material && !is_flag_zero(property_from(w, view.table, k_visible)) && set &&
               set->curved_flag) {
      const dvh_groff_value *curved = property_from(w, view.table, k_curved);
      if (!is_flag_set(curved) || !model_of(w, view.shape, view.mapping_id, view.has_mapping, &model))
        continue;
      uint32_t geometry = geometry_hash(model), count = 0;
      for (uint32_t f = 0; f < model.g; ++f) {
        Texture tex;
        if (!surface_of(w, view.table, material, rd32(model.surfaces + 4ull * f), &tex)) continue;
        const uint8_t *e = set_find(set, tex.hash);
        if (e && rd32(e + 32) && has_picture(set, e) &&
            ids_find(&set->curved, curved_model_key(geometry, tex.hash)) == k_none)
          ++count;
      }
      if (count) {
        // The property holds for the whole object, so one missing surface turns curving off for
        // all of them. Three missing ones write this single byte but add 3 to the result.
        bytes[curved->offset] = 0;
        changed += count;
      }
    }
  }
  return changed;
}

extern "C" int dvh_groff_hide_unusable(const dvh_groff *w, const dvh_texture_set *set, uint8_t *set_bytes,
                                       uint32_t *hidden) {
  if (hidden) *hidden = 0;
  dvh_groff_texture_list list;
  if (!dvh_groff_textures(w, set, &list)) return 0;
  for (uint32_t i = 0; i < list.count; ++i) {
    const dvh_groff_texture &t = list.items[i];
    if (!t.in_set || t.has_picture || !t.curved_missing) continue;
    // in_set was filled from the same lookup, so an entry is found here. Its distance from
    // set->bytes gives the place in set_bytes, which must have the same layout.
    const uint8_t *e = set_find(set, t.hash);
    memset(set_bytes + (e - set->bytes) + 52, 0xFF, 4);
    if (hidden) *hidden += 1;
  }
  dvh_groff_textures_free(&list);
  return 1;
}
