// Scene adapter: scenes of the newer community formats (versions 23 to 26) rewritten section by
// section into the version-22 layout the 1998 engine reads, with a note for everything left out.
// Stateless; any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_scene_report_t {
  int version;
  char reason[160];  // empty when the file was not refused
  char notes[12][160];
  int note_count;
} dvh_scene_report_t;

// An owned (free) adapted file and its size, or null: with an empty reason the file is read as it
// is (version 22 or older and valid), with a reason it is refused. report may be null.
uint8_t *dvh_scene_adapt(const void *bytes, size_t size, size_t *out_size, dvh_scene_report_t *report);
// 1 when the adapter does not refuse the file.
int dvh_scene_readable(const void *bytes, size_t size, dvh_scene_report_t *report);
// The scene-format version: the 32-bit value before the Header's first world path; 0 when none.
int dvh_scene_version(const void *bytes, size_t size);

#ifdef __cplusplus
}
#endif
