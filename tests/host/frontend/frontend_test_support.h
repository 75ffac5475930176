// A painter owned by the test, with its view set to a layer of its own size.
#pragma once

#include <memory>

#include "fe_painter.h"

struct PainterDeleter {
  void operator()(fe_painter *p) const { fe_painter_destroy(p); }
};
using Painter = std::unique_ptr<fe_painter, PainterDeleter>;

inline Painter make_painter(int32_t w, int32_t h) {
  Painter p(fe_painter_create());
  if (p) fe_view_make(&p->view, w, h);
  return p;
}
