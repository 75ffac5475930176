// Fuzz target: a world opened, described, its textures listed with and without a texture set
// made from the same bytes, its objects read through the accessors (the points into a room of the
// caller's agreeing with their copy), and both repairs run on a copy of the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dvh_groff.h"
#include "dvh_texture_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char error[128];
  dvh_groff *w = dvh_groff_open("fuzz.grf", data, size, error, sizeof error);
  if (!w) {
    if (!error[0]) std::abort();  // a refusal always names its reason
    return 0;
  }
  auto report = std::make_unique<dvh_groff_report_t>();
  dvh_groff_describe(w, report.get());
  if (report->fault_count > 16 || report->script_count > 32) std::abort();
  dvh_texture_set *set = dvh_texture_set_open(data, size);
  if (set) dvh_texture_set_borrow(set, w);
  dvh_groff_texture_list list;
  if (dvh_groff_textures(w, set, &list)) {
    for (uint32_t i = 1; i < list.count; ++i)
      if (list.items[i - 1].hash == list.items[i].hash) std::abort();  // one item per hash
    dvh_groff_textures_free(&list);
  }
  for (uint32_t i = 0; i <= w->object_count && i < 256; ++i) {
    dvh_groff_object_t o;
    dvh_groff_object(w, i, &o);
    dvh_groff_value_t v;
    for (uint32_t k = 0; dvh_groff_value_at(w, o.table, k, &v) && k < 64; ++k) {
    }
    float *points;
    uint32_t *corners, count, triangles;
    // The points into a small room: the copy's count, and the copy's points when they fit.
    float room[3 * 8];
    uint32_t into = 0;
    const int has = dvh_groff_object_points(w, i, &points, &count);
    if (dvh_groff_object_points_into(w, i, room, 8, &into) != has || (has && into != count)) std::abort();
    if (has && count <= 8 && std::memcmp(room, points, 12 * size_t(count)) != 0) std::abort();
    if (has) free(points);
    if (dvh_groff_object_mesh(w, i, &points, &count, &corners, &triangles)) {
      for (uint32_t t = 0; t < 3 * triangles; ++t)
        if (corners[t] >= count) std::abort();
      free(points);
      free(corners);
    }
  }
  std::vector<uint8_t> copy(data, data + size);
  dvh_groff_flatten_curved(w, set, copy.data());
  if (set) {
    std::vector<uint8_t> set_copy(data, data + size);
    uint32_t hidden;
    dvh_groff_hide_unusable(w, set, set_copy.data(), &hidden);
  }
  dvh_texture_set_close(set);
  dvh_groff_close(w);
  return 0;
}
