// The resource directory of a PE image: its three levels (type, name, language) walked through a
// reader the caller supplies, so that an image mapped in guest memory and an executable's file
// bytes are read by one walk.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies size bytes found offset bytes from the root of the resource directory into out: 1 when
// every byte could be read, 0 when any lies outside what the caller allows.
typedef int (*dvh_pe_resource_read_fn)(void *context, uint64_t offset, void *out, uint32_t size);

// A key of one level: an integer id (text null), or a text of at most 128 characters that matches
// a named entry of the same length, ASCII letters compared without case.
typedef struct dvh_pe_resource_key_t {
  const char *text;
  uint32_t id;
} dvh_pe_resource_key_t;

// A resource found: its data entry's offset from the root, and the data's RVA and size.
typedef struct dvh_pe_resource_t {
  uint32_t entry;
  uint32_t rva, size;
} dvh_pe_resource_t;

// Finds the resource of the type and name keys, first language whatever it is: the type's and the
// name's entries must lead to sub-directories and the language's first entry to a data entry.
// 1 with *out filled; 0 when not found or any read fails (*out untouched).
int dvh_pe_resource_find(dvh_pe_resource_read_fn read, void *context, const dvh_pe_resource_key_t *type,
                         const dvh_pe_resource_key_t *name, dvh_pe_resource_t *out);

#ifdef __cplusplus
}
#endif
