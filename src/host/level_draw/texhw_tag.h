// Polygon tagging for replacement textures: at each polygon upload, tells the Direct3D layer
// which replacement picture each tagged game texture gets, and, when the level has normal maps,
// builds the per-pixel lighting records of eligible polygons; while one polygon is drawn, its
// record is the selected bump-lighting draw record. Game thread only.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The Direct3D layer's recording of a replacement picture for a Direct3D texture handle.
typedef void (*texhw_tag_fn)(uint32_t handle, int32_t picture_id);

// What the tagging asks of the replacement texture table and the log. The defaults are the
// table's functions and the run's log, channel "custom-level"; a test puts a stand-in here.
typedef struct texhw_tag_services_t {
  int (*active)(void);
  int (*normals)(void);
  void (*frame)(void);
  uint32_t (*generation)(void);
  int32_t (*find)(uint32_t id);
  int32_t (*normal)(uint32_t id);
  void (*log)(const char *line);
} texhw_tag_services_t;

// Null restores the defaults; the once-per-run messages may appear again afterwards.
void texhw_tag_set_services(const texhw_tag_services_t *services);

// count polygons whose guest addresses are in the guest array at list. Returns 0. What was read
// of a vertex serves every polygon of the upload that shares it, so tag and the services must
// not change guest memory or its page access.
int texhw_tag_polygons(uint32_t count, uint32_t list, texhw_tag_fn tag);
// Selects the polygon's draw record when it has one; the selection stays otherwise.
void texhw_lit_begin(uint32_t polygon);
void texhw_lit_end(void);

#ifdef __cplusplus
}
#endif
