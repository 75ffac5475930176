// Message boxes shown on a thread of their own (lx_message_box.cpp).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LX_MESSAGE_BOX_INFORMATION = 0, LX_MESSAGE_BOX_WARNING = 1, LX_MESSAGE_BOX_BUTTONS = 3 };

typedef struct lx_message_box_t {
  int32_t kind;  // LX_MESSAGE_BOX_INFORMATION or LX_MESSAGE_BOX_WARNING
  const char *title;
  const char *text;
  int32_t count;  // buttons; none gives one "OK" answering 1
  int32_t ids[LX_MESSAGE_BOX_BUTTONS];
  const char *labels[LX_MESSAGE_BOX_BUTTONS];
} lx_message_box_t;

// Shows the box. wait 0: returns at once, 1 when the box was started. wait 1: the id of the
// button chosen; 0 when the box could not be shown or the run was asked to end before an
// answer (the box is then left to close with the process).
int32_t lx_message_box(const lx_message_box_t *box, int32_t wait);

#ifdef __cplusplus
}
#endif
