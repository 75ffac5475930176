// The painter object, its display list and the banded execution over worker threads, with the
// compositing rule, the noise texture, the materials and the shapes every op paints with.
#include "fe_painter.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "fe_math.h"

namespace {

std::atomic<int32_t> s_last_threads{0};

}  // namespace

fe_painter *fe_painter_create(void) {
  auto *p = static_cast<fe_painter *>(std::calloc(1, sizeof(fe_painter)));
  if (!p) return nullptr;
  for (auto &f : p->faces) std::snprintf(f, sizeof f, "%s", fe_painter_font_name());
  fe::build_noise(p->noise);
  p->pictures = fa_cache_create(100663296ull);
  if (!p->pictures) {
    std::free(p);
    return nullptr;
  }
  return p;
}

void fe_painter_trim(fe_painter *p) {
  if (!p) return;
  fa_cache_clear(p->pictures);
  std::free(p->backdrop_pixels);
  p->backdrop_pixels = nullptr;
  p->backdrop_size[0] = p->backdrop_size[1] = 0;
  p->backdrop_valid = 0;
  std::free(p->loading_pixels);
  p->loading_pixels = nullptr;
  p->loading_picture = nullptr;
  p->loading_w = p->loading_h = 0;
  p->loading_valid = 0;
  for (auto &r : p->glyph_runs) {
    std::free(r.pixels);
    r = fe_glyph_run{};
  }
}

void fe_painter_destroy(fe_painter *p) {
  if (!p) return;
  fe_painter_trim(p);
  fa_cache_destroy(p->pictures);
  std::free(p);
}

char *fe_painter_face(fe_painter *p, int32_t i) {
  static char empty[1];
  empty[0] = 0;
  return p && i >= 0 && i < 5 ? p->faces[i] : empty;
}

const char *fe_painter_face_for(fe_painter *, int32_t i) {
  return i >= 0 && i < 5 ? fe_painter_font_name() : "";
}

namespace fe {

void build_noise(float *N) {
  std::vector<double> acc(FE_NOISE * FE_NOISE, 0.0);
  uint32_t seed = 0;
  double amp = 1;
  for (int P = 4; P <= 64; P *= 2, seed += 83492791u, amp *= 0.5) {
    const int c = FE_NOISE / P;
    auto hv = [&](int i, int j) {
      const uint32_t ii = uint32_t(i % P), jj = uint32_t(j % P);
      uint32_t t = seed ^ (jj * 19349663u) ^ (ii * 73856093u);
      t ^= t >> 16;
      t *= 0x7FEB352Du;
      t ^= t >> 15;
      t *= 0x846CA68Bu;
      t ^= t >> 16;
      return double(t & 0xFFFF) / 65535.0;
    };
    for (int j = 0; j < FE_NOISE; ++j)
      for (int k = 0; k < FE_NOISE; ++k) {
        const int cx = k / c, cy = j / c;
        const double sx = smooth(double(k % c) / c), sy = smooth(double(j % c) / c);
        const double top = hv(cx, cy) + (hv(cx + 1, cy) - hv(cx, cy)) * sx;
        const double bottom = hv(cx, cy + 1) + (hv(cx + 1, cy + 1) - hv(cx, cy + 1)) * sx;
        acc[size_t(j) * FE_NOISE + size_t(k)] += amp * (top * (1 - sy) + bottom * sy);
      }
  }
  double lo = acc[0], hi = acc[0];
  for (double v : acc) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
  for (size_t i = 0; i < acc.size(); ++i) N[i] = float((acc[i] - lo) / (hi - lo));
}

namespace {

void towards(float c[3], float r, float g, float b, double f) {
  c[0] += float((r - c[0]) * f), c[1] += float((g - c[1]) * f), c[2] += float((b - c[2]) * f);
}
void scale3(float c[3], double f) {
  c[0] *= float(f), c[1] *= float(f), c[2] *= float(f);
}
void add3(float c[3], double f) {
  c[0] += float(f), c[1] += float(f), c[2] += float(f);
}

}  // namespace

material_axes material_across(int32_t kind, uint32_t seed, double u, int32_t x) {
  material_axes a{};
  if (kind < 0 || kind > 3) return a;
  a.t[0] = noise_axis_at(seed_x(seed, u, 0.60952383)), a.t[1] = noise_axis_at(seed_x(seed + 81, u, 4));
  a.t[2] = noise_axis_at(2.1 * x);
  switch (kind) {
    case 0:
      a.t[3] = noise_axis_at(seed_x(seed + 119, u, 1.7066667));
      break;
    case 1:
      a.t[3] = noise_axis_at(double(seed & 31) + 0.3 * u);
      a.t[4] = noise_axis_at(seed_x(seed + 51, u, 0.9846154));
      a.t[5] = noise_axis_at(1.1 * x + 41);
      break;
    case 2:
      a.t[3] = noise_axis_at(seed_x(seed + 47, u, 12));
      a.t[4] = noise_axis_at(seed_x(seed + 145, u, 2.8444445));
      a.t[5] = noise_axis_at(0.8 * x + 13);
      a.t[6] = noise_axis_at(1.3 * x + 91);
      break;
    default:
      a.t[3] = noise_axis_at(seed_x(seed + 21, u, 1.28));
      break;
  }
  return a;
}

material_axes material_down(int32_t kind, uint32_t seed, double v, int32_t y) {
  material_axes a{};
  if (kind < 0 || kind > 3) return a;
  a.t[0] = noise_axis_at(seed_y(seed, v, 0.60952383)), a.t[1] = noise_axis_at(seed_y(seed + 81, v, 4));
  a.t[2] = noise_axis_at(2.1 * y);
  switch (kind) {
    case 0:
      a.t[3] = noise_axis_at(seed_y(seed + 119, v, 1.7066667));
      break;
    case 1:
      a.t[3] = noise_axis_at(21 * v);
      a.t[4] = noise_axis_at(seed_y(seed + 51, v, 0.9846154));
      a.t[5] = noise_axis_at(1.1 * y + 9);
      break;
    case 2:
      a.t[3] = noise_axis_at(seed_y(seed + 47, v, 1));
      a.t[4] = noise_axis_at(seed_y(seed + 145, v, 2.8444445));
      a.t[5] = noise_axis_at(0.8 * y + 57);
      a.t[6] = noise_axis_at(1.3 * y + 17);
      break;
    default:
      a.t[3] = noise_axis_at(seed_y(seed + 21, v, 1.28));
      break;
  }
  return a;
}

void material(const float *N, int32_t kind, uint32_t seed, double u, double v, int32_t x, int32_t y,
              double shade, float c[3]) {
  material_at(N, kind, material_across(kind, seed, u, x), material_down(kind, seed, v, y), shade, c);
}

void material_at(const float *N, int32_t kind, const material_axes &across, const material_axes &down,
                 double shade, float c[3]) {
  if (kind < 0 || kind > 3) {
    c[0] = c[1] = c[2] = 0.5f;
    return;
  }
  const auto sample = [&](int i) -> double { return noise_at(N, across.t[i], down.t[i]); };
  const double A = sample(0), B = sample(1);
  const double C = sample(2) - 0.5;
  switch (kind) {
    case 0: {
      const double I = 0.42 * A + 0.78 + 0.18 * B;
      c[0] = float(0.19 * I), c[1] = float(0.17 * I), c[2] = float(0.15 * I);
      const double K = (sample(3) - 0.58) / 0.2;
      const double m = K < 0 ? 0 : K > 1 ? 0.65 : 0.65 * smooth(K);
      const double n = 0.6 * B + 0.7;
      towards(c, float(0.36 * n), float(0.17 * n), float(0.07 * n), m);
      add3(c, 0.035 * C);
      break;
    }
    case 1: {
      const double D = sample(3);
      const double J = 0.09 * D + 0.95, I = 0.4 * A + 0.74 + 0.1 * B;
      c[0] = float(0.4 * I * J), c[1] = float(0.31 * I * J), c[2] = float(0.19 * I * J);
      const double h = smooth01((sample(4) - 0.42) / 0.53);
      const double R = 0.35 * (1 - shade) + h;
      const double w = R < 0 ? 0 : R > 1 ? 0.5 : 0.5 * R;
      const double V = 0.4 * B + 0.8;
      towards(c, float(0.19 * V), float(0.18 * V), float(0.13 * V), w);
      const double X = (sample(5) - 0.74) / 0.14;
      if (X > 1)
        scale3(c, 0.82);
      else if (X >= 0)
        scale3(c, 1 - 0.18 * smooth(X));
      add3(c, 0.035 * C);
      break;
    }
    case 2: {
      const double I = 0.38 * A + 0.7 + 0.14 * B;
      c[0] = float(0.36 * I), c[1] = float(0.355 * I), c[2] = float(0.34 * I);
      const double G = sample(3);
      scale3(c, 0.16 * G + 0.92);
      const double J = 0.3 * (1 - shade);
      const double K = (sample(4) + J - 0.46) / 0.36;
      const double m = K < 0 ? 0 : K > 1 ? 0.75 : 0.75 * smooth(K);
      const double M = (sample(5) - 0.64) / 0.14;
      const double l = M < 0 ? 0 : M > 1 ? 0.3 : 0.3 * smooth(M);
      const double Q = (sample(6) - 0.7) / 0.16;
      const double p = Q < 0 ? 1 : Q > 1 ? 0.75 : 1 - 0.25 * smooth(Q);
      const double W = l + m < 1 ? l + m : 1, V = 0.8 * B + 0.55;
      towards(c, float(0.37 * V), float(0.17 * V), float(0.07 * V), W);
      towards(c, 0.1f, 0.09f, 0.08f, J);
      scale3(c, p);
      add3(c, 0.05 * C);
      break;
    }
    default: {
      const double I = 0.38 * A + 0.72 + 0.12 * B;
      c[0] = float(0.66 * I), c[1] = float(0.45 * I), c[2] = float(0.27 * I);
      const double K = (sample(3) - 0.6) * 4;
      const double m = K < 0 ? 0 : K > 1 ? 0.35 : 0.35 * smooth(K);
      towards(c, 0.3f, 0.38f, 0.3f, m);
      add3(c, 0.04 * C);
      break;
    }
  }
}

double rrect(const fe_op *o, double *nx, double *ny, double px, double py) {
  const double cx = (o->x0 + o->x1) / 2, cy = (o->y0 + o->y1) / 2;
  const double qx = std::fabs(px - cx) - ((o->x1 - o->x0) / 2 - o->radius);
  const double qy = std::fabs(py - cy) - ((o->y1 - o->y0) / 2 - o->radius);
  const double sx = px - cx >= 0 ? 1 : -1, sy = py - cy >= 0 ? 1 : -1;
  if (qx > 0 || qy > 0) {
    const double mx = qx > 0 ? qx : 0, my = qy > 0 ? qy : 0, L = std::sqrt(mx * mx + my * my);
    if (nx) *nx = L > 0 ? sx * mx / L : 0;
    if (ny) *ny = L > 0 ? sy * my / L : 0;
    return L - o->radius;
  }
  if (nx) *nx = qx > qy ? sx : 0;
  if (ny) *ny = qx > qy ? 0 : sy;
  return (qx > qy ? qx : qy) - o->radius;
}

fe_op *op(fe_painter *p, uint8_t kind, double x0, double y0, double x1, double y1, double margin) {
  if (!p || p->op_count >= FE_MAX_OPS) return nullptr;
  fe_op *o = &p->ops[p->op_count];
  std::memset(o, 0, sizeof *o);
  o->kind = kind, o->x0 = x0, o->y0 = y0, o->x1 = x1, o->y1 = y1;
  o->alpha = 1, o->gain = 1, o->unit = p->view.scale_y, o->background = uint8_t(p->background_mode ? 1 : 0);
  auto clampi = [](double v) { return int32_t(v < -1e9 ? -1e9 : v > 1e9 ? 1e9 : v); };
  fe_rect r{clampi(std::floor(x0 - margin)), clampi(std::floor(y0 - margin)), clampi(std::ceil(x1 + margin)),
            clampi(std::ceil(y1 + margin))};
  r = fe_rect_intersect(r, {0, 0, p->view.layer_w, p->view.layer_h});
  if (p->clip_on) r = fe_rect_intersect(r, p->clip);
  o->px = r;
  ++p->op_count;
  return o;
}

namespace {

struct Runner {
  void (*work)(void *, int32_t);
  void *context;
  int32_t count;
  std::atomic<int32_t> next;
};

void run(Runner *r) {
  for (int32_t i; (i = r->next.fetch_add(1)) < r->count;) r->work(r->context, i);
}

// The painter's worker threads, made when a call first wants them and kept, each waiting for the
// next call's indices. A call is offered to as many workers as it wants; one that wakes after the
// indices are all taken finds none left, and the caller waits only for the calls under way, never
// for a worker still waking (on a machine that holds its idle processors back, as a virtual one
// does, waking one can take longer than the whole job). One call at a time uses them: a call made
// while another does runs on its caller alone. Never destroyed, so a worker still waiting when the
// process exits touches nothing freed.
class Workers {
 public:
  static Workers &get() {
    static Workers *const workers = new Workers;
    return *workers;
  }

  // Runs r on the caller and up to `want` workers; the workers it was offered to.
  int32_t run_with(Runner &r, int32_t want) {
    std::unique_lock<std::mutex> lock(m_);
    if (job_ != nullptr) {
      lock.unlock();
      run(&r);
      return 0;
    }
    while (count_ < want && start()) ++count_;
    const int32_t offered = std::min(want, count_);
    job_ = &r;
    offered_ = offered;
    ++generation_;
    lock.unlock();
    if (offered > 0) wake_.notify_all();
    run(&r);
    lock.lock();
    offered_ = 0;  // a worker not yet awake leaves this call alone
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
    return offered;
  }

 private:
  bool start() {
    pthread_t t;
    if (pthread_create(&t, nullptr, serve, this) != 0) return false;
    pthread_detach(t);
    return true;
  }

  static void *serve(void *self) {
    Workers &w = *static_cast<Workers *>(self);
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(w.m_);
    for (;;) {
      w.wake_.wait(lock, [&] { return w.offered_ > 0 && w.generation_ != seen; });
      seen = w.generation_;
      --w.offered_;
      ++w.busy_;
      Runner *const r = w.job_;
      lock.unlock();
      run(r);
      lock.lock();
      if (--w.busy_ == 0) w.done_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  Runner *job_ = nullptr;  // the call under way
  uint64_t generation_ = 0;
  int32_t count_ = 0;    // workers made
  int32_t offered_ = 0;  // workers the call under way may still take
  int32_t busy_ = 0;     // workers inside it
};

struct Job {
  fe_painter *painter;
  uint32_t *pixels;
  int32_t stride;
  fe_rect clip;
  int32_t mode;
};

// Whether the op is painted in the execution's mode (1: the background ops only, 2: all others).
bool painted_in(const fe_op &o, int32_t mode) {
  return !((mode == 1 && !o.background) || (mode == 2 && o.background));
}

// An op that sets every pixel of its rectangle without reading it: a photo with a picture.
bool covers(const fe_op &o) {
  return o.kind == FE_OP_PHOTO && o.bitmap && o.bitmap_w > 0 && o.bitmap_h > 0 && o.x1 > o.x0 && o.y1 > o.y0;
}

// The pixels an op sets whatever lay under them: all of a photo's; of an opaque panel those
// whose centres lie far enough inside its outline that its coverage there is whole (clear of
// the rounded corners, of the ragged edge at its widest and of a cut corner), a pixel to spare.
fe_rect cover_of(const fe_op &o) {
  if (covers(o)) return o.px;
  if (o.kind != FE_OP_PANEL || !(o.alpha >= 1) || !(o.radius >= 0) || !(o.ragged <= 1e6) ||
      !(o.cut <= 1e6) || !(o.x1 - o.x0 < 1e9) || !(o.y1 - o.y0 < 1e9))
    return {0, 0, 0, 0};
  double in = std::fmax(o.radius, 0.5 + std::fmax(o.ragged, 0.0));
  if (o.cut > 0) in = std::fmax(in, o.cut / 2 + 0.36);
  in += 1;
  const fe_rect r{int32_t(std::ceil(o.x0 + in - 0.5)), int32_t(std::ceil(o.y0 + in - 0.5)),
                  int32_t(std::floor(o.x1 - in - 0.5)) + 1, int32_t(std::floor(o.y1 - in - 0.5)) + 1};
  return fe_rect_intersect(r, o.px);
}

// The ops that cover part of one band, in list order; at most k_covers are kept (one left out
// only means its pixels are painted beneath it too).
constexpr int32_t k_covers = 8;
struct Cover {
  int32_t op;
  fe_rect r;
};

// Paints op o over r except where a later op of covers[0..n) sets the pixels anyway (each op
// paints each pixel from that pixel alone, so the pieces around a cover paint as r would).
void paint_around(const fe_painter *p, const fe_op &o, uint32_t *pixels, int32_t stride, fe_rect r,
                  const Cover *covers, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    const fe_rect c = fe_rect_intersect(r, covers[k].r);
    if (fe_rect_empty(c)) continue;
    const fe_rect around[4] = {{r.x0, r.y0, r.x1, c.y0},
                               {r.x0, c.y1, r.x1, r.y1},
                               {r.x0, c.y0, c.x0, c.y1},
                               {c.x1, c.y0, r.x1, c.y1}};
    for (const fe_rect &a : around)
      if (!fe_rect_empty(a)) paint_around(p, o, pixels, stride, a, covers + k + 1, n - k - 1);
    return;
  }
  fe::paint_op(p, &o, pixels, stride, r);
}

// One band of FE_BAND rows of the clip.
void band(void *arg, int32_t index) {
  const Job *j = static_cast<const Job *>(arg);
  const fe_painter *p = j->painter;
  const int32_t y = j->clip.y0 + index * FE_BAND;
  const fe_rect band{j->clip.x0, y, j->clip.x1, y + FE_BAND < j->clip.y1 ? y + FE_BAND : j->clip.y1};
  const size_t width = size_t(band.x1 - band.x0);
  for (int32_t r = band.y0; r < band.y1; ++r) {
    uint32_t *row = j->pixels + size_t(r) * size_t(j->stride) + size_t(band.x0);
    if (j->mode == 2)
      std::memcpy(row, p->backdrop_pixels + size_t(r) * size_t(p->backdrop_size[0]) + size_t(band.x0),
                  width * 4);
    else
      std::memset(row, 0, width * 4);
  }
  // The last covers of the band, so that the ops before each paint only around it.
  Cover covers[k_covers];
  int32_t n = 0;
  for (int32_t i = p->op_count - 1; i >= 0 && n < k_covers; --i) {
    const fe_op &o = p->ops[i];
    if (!painted_in(o, j->mode)) continue;
    const fe_rect c = fe_rect_intersect(cover_of(o), band);
    if (!fe_rect_empty(c)) covers[n++] = {i, c};
  }
  std::reverse(covers, covers + n);
  int32_t later = 0;  // the first cover after the op
  for (int32_t i = 0; i < p->op_count; ++i) {
    const fe_op &o = p->ops[i];
    while (later < n && covers[later].op <= i) ++later;
    if (!painted_in(o, j->mode)) continue;
    const fe_rect hit = fe_rect_intersect(o.px, band);
    if (!fe_rect_empty(hit)) paint_around(p, o, j->pixels, j->stride, hit, covers + later, n - later);
  }
}

}  // namespace

int32_t run_parallel(int32_t threads, int32_t count, void (*work)(void *, int32_t), void *context) {
  if (count <= 0) return 0;
  Runner runner{work, context, count, {0}};
  const int32_t want = std::min(threads, int32_t(FE_MAX_THREADS)) - 1;
  if (want <= 0) {
    run(&runner);
    return 0;
  }
  return Workers::get().run_with(runner, want);
}

void execute(fe_painter *p, uint32_t *pixels, int32_t stride, fe_rect clip, int32_t mode, int32_t threads) {
  if (!p || !pixels || fe_rect_empty(clip)) return;
  Job job{p, pixels, stride, clip, mode};
  const int32_t bands = (clip.y1 - clip.y0 + FE_BAND - 1) / FE_BAND;
  s_last_threads.store(run_parallel(threads, bands, band, &job));
}

int32_t last_thread_count(void) {
  return s_last_threads.load();
}

}  // namespace fe

int fe_paint(fe_painter *p, const fe_scene *s, uint32_t *pixels, int32_t stride, fe_rect clip,
             int32_t threads) {
  if (!p || !pixels || !s || s->layer_w <= 0 || s->layer_h <= 0) return 0;
  clip = fe_rect_intersect(clip, {0, 0, s->layer_w, s->layer_h});
  if (fe_rect_empty(clip)) return 1;
  fe_view_make_for(&p->view, s->frame_w, s->frame_h, s->layer_w, s->layer_h);
  fa_cache_begin(p->pictures);
  if (!fe::build(p, s)) return 0;
  int32_t mode = 0;
  bool any_background = false;
  for (int32_t i = 0; i < p->op_count && !any_background; ++i) any_background = p->ops[i].background;
  if (any_background) {
    uint32_t h = fe_hash(0, &s->backdrop_hash, 4);
    const uint64_t pointer = uint64_t(reinterpret_cast<uintptr_t>(s->backdrop));
    h = fe_hash(h, &pointer, 8);
    const int32_t frame[2] = {s->frame_w, s->frame_h};
    h = fe_hash(h, frame, 8);
    const bool same_size =
        p->backdrop_pixels && p->backdrop_size[0] == s->layer_w && p->backdrop_size[1] == s->layer_h;
    if (same_size && p->backdrop_valid && p->backdrop_key == h) {
      mode = 2;
    } else {
      if (!same_size) {
        std::free(p->backdrop_pixels);
        p->backdrop_pixels =
            static_cast<uint32_t *>(std::malloc(size_t(s->layer_w) * size_t(s->layer_h) * sizeof(uint32_t)));
        p->backdrop_size[0] = p->backdrop_pixels ? s->layer_w : 0;
        p->backdrop_size[1] = p->backdrop_pixels ? s->layer_h : 0;
        p->backdrop_valid = 0;
      }
      if (p->backdrop_pixels) {
        fe::execute(p, p->backdrop_pixels, s->layer_w, {0, 0, s->layer_w, s->layer_h}, 1, threads);
        p->backdrop_valid = 1, p->backdrop_key = h, ++p->backdrop_paints;
        mode = 2;
      }
    }
  }
  fe::execute(p, pixels, stride, clip, mode, threads);
  return 1;
}
