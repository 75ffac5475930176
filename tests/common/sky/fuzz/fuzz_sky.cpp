// Fuzz target: the sky file reader, with its working memory refused and granted, and the
// geometry of every layer it keeps.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dvh_alloc.h"
#include "dvh_sky.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static dvh_sky_t sky;
  static dvh_sky_mesh_t mesh;
  static dvh_vk_vertex_t out[8192];
  // The allocation-failure walk: the reader's one block refused leaves an all-zero record.
  dvh_alloc_fail_at(1);
  int refused = dvh_sky_parse(reinterpret_cast<const char *>(data), size, &sky);
  dvh_alloc_fail_at(0);
  static const dvh_sky_t zero{};
  if (refused || std::memcmp(&sky, &zero, sizeof sky)) std::abort();
  int kept = dvh_sky_parse(reinterpret_cast<const char *>(data), size, &sky);
  if (kept != (sky.count > 0) || sky.count > DVH_SKY_LAYERS) std::abort();
  dvh_sky_view_t view{{10.0f, -20.0f, 30.0f}, 500.0f, 0.3f, 0.9f, 1.0f, 0.5f, 0.25f, 12.0f};
  dvh_sky_frustum_t frustum{{{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}}, 0, 0, 640, 480};
  for (int i = 0; i < sky.count; ++i) {
    const dvh_sky_layer_t &l = sky.layers[i];
    if (l.type < 0 || l.type > 4 || l.texture[259] != 0 || l.curvature < 0.0f || l.curvature > 0.8f)
      std::abort();
    if (!dvh_sky_shape(&sky, &l, &view, &mesh, 1.0f)) continue;
    for (int k = 0; k < mesh.index_count; ++k)
      if (mesh.indices[k] >= mesh.vertex_count) std::abort();
    if (dvh_sky_project(&mesh, &frustum, out, 8192) % 3) std::abort();
  }
  return 0;
}
