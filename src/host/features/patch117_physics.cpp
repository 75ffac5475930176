// The Official 1.1 physics corrections.
#include "patch117_physics.h"

#include <math.h>

#include "dvh_edition.h"
#include "fixes_calls.h"
#include "fixes_guest.h"
#include "guest_overrides.h"
#include "lx_log.h"

namespace {

constexpr int32_t kBoxes = 50, kMaxSubBoxes = 10;
constexpr float kLargest = 3.4028235e38f;
constexpr uint32_t kSetUpGroup = 4;

// Address-table slots.
constexpr uint32_t kSlotContactPoint = 96, kSlotContactResponse = 97, kSlotBoxInit = 98, kSlotStep = 211,
                   kSlotFaceCode = 239, kSlotBoxes = 288, kSlotForceSwitch = 290, kSlotForceX = 291,
                   kSlotT1 = 294, kSlotT2 = 295;
// Listed in the order of P[0] to P[3] in patch117_face_force, so P[3] comes from slot 296, not
// 299.
constexpr uint32_t kSlotConstants[4] = {297, 298, 299, 296};

// Offsets into a box record.
constexpr uint32_t kCount = 0x80, kAwake = 0xC4, kOwnFrame = 0xCD, kHalf = 0xD8, kRotation = 0x1C8,
                   kW1 = 0x424, kW2 = 0x430, kW3 = 0x438, kW4 = 0x43C, kEdge = 0xFB4;

struct Physics {
  int32_t on = 0;
  int32_t set_up_installed = 0;
  float min_half[kBoxes];
  lx_native_fn original = nullptr;
};
// Filled at start-up so that a box without a recorded extent reads as the largest float even
// before patch117_physics_configure has run.
Physics s = [] {
  Physics p;
  for (float &h : p.min_half) h = kLargest;
  return p;
}();

// The box index of a guest address in the game's array, or -1.
int32_t box_index(uint32_t box) {
  const uint32_t first = dvh_gva[kSlotBoxes];
  if (first == 0 || dvh_layout == 0 || box < first) return -1;
  const uint32_t d = box - first;
  // Only the exact start of a record counts: with a stride of 5000, offset 10000 is box 2, while
  // 10004 and 250000 give -1.
  if (d >= kBoxes * dvh_layout || d % dvh_layout != 0) return -1;
  return int32_t(d / dvh_layout);
}

float fabs_f(float v) {
  return fabsf(v);
}

bool read_floats(uint32_t at, float *out, uint32_t n) {
  return fixes::read_bytes(at, out, 4 * n);
}
bool write_floats(uint32_t at, const float *v, uint32_t n) {
  return fixes::write_bytes(at, v, 4 * n);
}

// Sub-box j of box has a rotation of its own; its nine floats go to matrix.
bool own_frame(uint32_t box, uint32_t j, float matrix[9]) {
  // A sub-box index of 10 or more, a clear flag and a failed read all answer false, and the
  // callers then leave their vectors unturned.
  uint8_t flag = 0;
  if (j >= uint32_t(kMaxSubBoxes) || !fixes::read_u8(box + kOwnFrame + j, &flag) || flag == 0) return false;
  return read_floats(box + kRotation + 36 * j, matrix, 9);
}

// The six contact-vector sites: the three floats at esp+0x0C in the touched sub-box's frame.
void turn_contact_vector() {
  // At these sites esi holds the box and ebp the sub-box index. An esi that is not the start of a
  // box record leaves the vector as it is.
  if (!s.on || box_index(g_esi) < 0) return;
  float m[9], v[3];
  if (!own_frame(g_esi, g_ebp, m) || !read_floats(g_esp + 0x0C, v, 3)) return;
  patch117_sub_box_rotate(m, v);
  write_floats(g_esp + 0x0C, v, 3);
}

void write_global_float(uint32_t slot, float v) {
  fixes::write_float(dvh_gva[slot], v);
}

// ok can only go from true to false, so one flag covers both boxes of a pair. The result must not
// be used once it is false.
p117_wake_t read_wake(uint32_t box, bool *ok) {
  p117_wake_t w{};
  uint8_t awake = 0;
  uint32_t v[4];
  *ok = *ok && fixes::read_u8(box + kAwake, &awake) && fixes::read_u32(box + kW1, &v[0]) &&
        fixes::read_u32(box + kW2, &v[1]) && fixes::read_u32(box + kW3, &v[2]) &&
        fixes::read_u32(box + kW4, &v[3]);
  w = {awake != 0, int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
  return w;
}
void write_wake(uint32_t box, const p117_wake_t &w) {
  // w3 and the awake byte are not written back, because wake_side only reads them.
  fixes::write_u32(box + kW1, uint32_t(w.w1));
  fixes::write_u32(box + kW2, uint32_t(w.w2));
  fixes::write_u32(box + kW4, uint32_t(w.w4));
}

// One side of the wake exchange: what awake box `from` hands to `to`.
void wake_side(const p117_wake_t &from, p117_wake_t *to, int32_t word, int32_t t) {
  if (!from.awake) return;
  if (word == t) to->w1 = t;
  // Must come before the w4 update, which would make this test fail. With from.w4 9 and to's w3 5
  // and w4 7, w2 is copied and w4 becomes 9; with w3 12, w2 stays and only w4 changes.
  if (from.w4 > (to->w3 > to->w4 ? to->w3 : to->w4)) to->w2 = from.w2;
  if (from.w4 > to->w4) to->w4 = from.w4;
}

}  // namespace

extern "C" {

void patch117_physics_configure(int32_t on) {
  s.on = on != 0;
  // This drops what box_init recorded. Until boxes are set up again their extents compare equal,
  // and patch117_edge_contact decides by index alone.
  for (float &h : s.min_half) h = kLargest;
}

void patch117_physics_install(void) {
  s.set_up_installed = 0;
  if (!(dvh_patch_groups & kSetUpGroup)) return;
  // s.original receives the function that box_init must call. The result is remembered because
  // lift_hook_004EC5A2 depends on the extents box_init records.
  s.set_up_installed = guest_override_install(dvh_gva[kSlotBoxInit], box_init, &s.original) ? 1 : 0;
  if (!s.set_up_installed)
    lx_log("patch117", "warning: the physics box set-up could not be hooked: edge-edge contact stays off");
}

float patch117_physics_min_half(int32_t index) {
  return index >= 0 && index < kBoxes ? s.min_half[index] : kLargest;
}

void box_init(void) {
  // Both are taken before the original runs, since guest code may change the registers.
  const uint32_t alias = g_alias_entry, box = g_ecx;
  // The original goes first so that the count and half extents read below are those it leaves in
  // the record. It runs even when the switch is off.
  s.original();
  if (alias || !s.on) return;
  const int32_t index = box_index(box);
  if (index < 0) return;
  float count = 0.0f, half[3 * kMaxSubBoxes];
  if (!fixes::read_float(box + kCount, &count)) return;
  const int32_t n = patch117_sub_box_count(count);
  for (int32_t j = 0; j < n; ++j)
    if (!read_floats(box + kHalf + 24 * uint32_t(j), half + 3 * j, 3)) return;
  // A count of 0 records the largest finite float; a failed read above keeps the earlier value.
  s.min_half[index] = patch117_min_half(half, n);
}

void patch117_sub_box_rotate(const float m[9], float v[3]) {
  // The inputs are copied first because the result goes back into v.
  const double x = v[0], y = v[1], z = v[2];
  float out[3];
  for (int i = 0; i < 3; ++i) {
    double sum = double(m[3 * i]) * x;
    sum += double(m[3 * i + 1]) * y;
    sum += double(m[3 * i + 2]) * z;
    out[i] = float(sum);
  }
  v[0] = out[0], v[1] = out[1], v[2] = out[2];
}

int32_t patch117_sub_box_count(float value) {
  if (!(value > 0.0f)) return 0;  // NaN and negative counts as none
  // Capped before the cast, since converting a float beyond the int32_t range is undefined. 12.0
  // gives 10 and 3.7 gives 3.
  if (value >= float(kMaxSubBoxes)) return kMaxSubBoxes;
  return int32_t(value);
}

float patch117_min_half(const float *half, int32_t count) {
  float m = kLargest;
  if (count > kMaxSubBoxes) count = kMaxSubBoxes;
  // A NaN extent fails the comparison and is skipped; a count of 0 or less leaves the largest
  // finite float.
  for (int32_t i = 0; i < 3 * count; ++i)
    if (half[i] < m) m = half[i];
  return m;
}

int32_t patch117_deep_corner(const float p[3], const float h[3], p117_contact_t out[3]) {
  const float margin = 0.09f;
  for (int i = 0; i < 3; ++i) {
    // The corner must lie strictly inside on all three axes: where |p| equals h, e equals -margin
    // and there is no contact. A NaN ends here too.
    const float e = float(double(fabs_f(p[i])) - double(h[i]) - double(margin));
    if (!(e < -margin)) return 0;
  }
  // g, a0 and a1 measure how far the corner reaches into the outer band of width m on each axis.
  // For h (1, 2, 3) and p (0.6, 1, 2.8), m is 1, g 0.8, a0 0.6 and a1 0, giving a z contact of
  // weight 0.8 and an x contact of 0.6.
  const float m = fminf(h[0], fminf(h[1], h[2]));
  const float g = fabs_f(p[2]) - (h[2] - m);
  const float a0 = fmaxf(0.0f, fabs_f(p[0]) - (h[0] - m));
  const float a1 = fmaxf(0.0f, fabs_f(p[1]) - (h[1] - m));
  float u;
  if (g < 0.0f) {
    // Below the z band, g stays out of the length, so the squared weights of the contacts written
    // still add up to about 1.
    u = float(1.0 / sqrt(double(a0) * a0 + double(a1) * a1));
  } else {
    u = float(1.0 / sqrt(double(g) * g + double(a1) * a1 + double(a0) * a0));
  }
  int32_t n = 0;
  auto sign_of = [](float v) { return v > 0.0f ? 1.0f : -1.0f; };
  // Contacts are written in the order z, x, y, which is also the order the hook applies them. Zero
  // reaches are skipped, so when all are zero the infinite u is never used and the count is 0.
  if (g >= 0.0f && g != 0.0f) out[n++] = {2, sign_of(p[2]), -margin, g * u};
  if (a0 != 0.0f) out[n++] = {0, sign_of(p[0]), -margin, a0 * u};
  if (a1 != 0.0f) out[n++] = {1, sign_of(p[1]), -margin, a1 * u};
  return n;
}

void patch117_face_force(p117_force_t *out, const p117_contact_t *c, const float v[3], const float P[4]) {
  const double K = double(1.4f);
  const int k = c->axis;
  const double w = c->weight, vk = v[k];
  const double A = double(c->depth) * K * double(P[0]);
  // A is the depth term and B the speed term, cut to a quarter when the speed points along the
  // contact's sign. With sign +1, weight 1, depth -0.09, P[0] 100 and P[1] 10, a speed of 2 gives
  // 12.6 - 5 x 1.4 = 5.6, and -2 gives 12.6 + 28 = 40.6.
  double B = double(P[1]) * vk;
  double fk;
  if (c->sign > 0.0f) {
    if (vk > 0.0) B *= 0.25;
    fk = (-A - B * K) * w;
  } else {
    if (vk < 0.0) B *= 0.25;
    fk = (A - B * K) * w;
  }
  static const int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  const int i = kOthers[k][0], j = kOthers[k][1];
  out->f[k] = float(fk);
  // The two axes across the contact get a force against their speed, scaled by weight and P[2] but
  // not by K.
  out->f[i] = float(-(double(v[i]) * w) * double(P[2]));
  out->f[j] = float(-(double(v[j]) * w) * double(P[2]));
  // t1 uses B after the quartering, so it must be worked out after the branches above.
  out->t1 = float(B * w * vk * K * double(P[3]));
  out->t2 = float((double(v[i]) * v[i] + double(v[j]) * v[j]) * w * double(P[2]) * double(P[3]));
}

int32_t patch117_face_code(const p117_contact_t *c) {
  static const int32_t kBase[3] = {2, 4, 0};
  // Positive and negative faces make a pair of codes: +z 0, -z 1, +x 2, -x 3, +y 4, -y 5.
  return kBase[c->axis] + (c->sign < 0.0f ? 1 : 0);
}

int32_t patch117_edge_contact(int32_t a, int32_t b, float ha, float hb) {
  // For two different boxes exactly one order of the arguments answers 1. Extents 0.5 and 0.8 give
  // 1, swapped 0; on a tie, a 3 with b 1 gives 1 and a 1 with b 3 gives 0.
  return (hb > ha || (hb == ha && b < a)) ? 1 : 0;
}

void patch117_pair_wake(p117_wake_t *A, p117_wake_t *B, int32_t a, int32_t b, int32_t t) {
  // The second call sees B as the first left it. The strict comparisons keep a w4 just taken from
  // A from being handed back.
  wake_side(*A, B, a, t);
  wake_side(*B, A, b, t);
}

void lift_hook_004EB46B(void) {
  turn_contact_vector();
}
void lift_hook_004EB781(void) {
  turn_contact_vector();
}
void lift_hook_004EBA7B(void) {
  turn_contact_vector();
}
void lift_hook_004EBD85(void) {
  turn_contact_vector();
}
void lift_hook_004EC07C(void) {
  turn_contact_vector();
}
void lift_hook_004EC386(void) {
  turn_contact_vector();
}

// The deep corner: up to three face contacts, each handed to the game's contact point and
// contact response with a force worked out here.
void lift_hook_004EC586(void) {
  if (!s.on || box_index(g_esi) < 0) return;
  // The guest calls below may change registers, so the later arguments use this copy. Returns
  // before the first call need no restore.
  const fixes::Registers saved = fixes::Registers::save();
  const uint32_t esp = g_esp, box = g_esi, sub = g_ebp;
  float p[3], h[3], v[3], P[4];
  uint32_t frame[6];
  static const uint32_t kFrameWords[6] = {0x10, 0x30, 0x24, 0x4C, 0x6C, 0x84};
  if (!fixes::read_float(esp + 0x88, &p[0]) || !fixes::read_float(esp + 0x28, &p[1]) ||
      !fixes::read_float(esp + 0xB4, &p[2]) || !fixes::read_float(esp + 0xA0, &h[0]) ||
      !fixes::read_float(esp + 0x8C, &h[1]) || !fixes::read_float(esp + 0x7C, &h[2]))
    return;
  // With no contact the hook leaves registers and guest memory as they were.
  p117_contact_t contacts[3];
  const int32_t n = patch117_deep_corner(p, h, contacts);
  if (n == 0) return;
  if (!fixes::read_float(esp + 0x80, &v[0]) || !fixes::read_float(esp + 0x70, &v[1]) ||
      !fixes::read_float(esp + 0x74, &v[2]))
    return;
  for (int i = 0; i < 4; ++i)
    if (!fixes::read_float(dvh_gva[kSlotConstants[i]], &P[i])) return;
  // Everything needed from the stack frame is read before the first guest call, so a failed read
  // cannot leave the contacts half applied.
  for (int i = 0; i < 6; ++i)
    if (!fixes::read_u32(esp + kFrameWords[i], &frame[i])) return;
  float m[9];
  const bool turned = own_frame(box, sub, m);
  for (int32_t c = 0; c < n; ++c) {
    float normal[3] = {0.0f, 0.0f, 0.0f};
    normal[contacts[c].axis] = contacts[c].sign;
    if (turned) patch117_sub_box_rotate(m, normal);
    const uint32_t point_args[7] = {
        fixes::bits(p[0]),      fixes::bits(p[1]),      fixes::bits(p[2]), fixes::bits(normal[0]),
        fixes::bits(normal[1]), fixes::bits(normal[2]), saved.edi};
    if (!guest_call(dvh_gva[kSlotContactPoint], box, point_args, 7, 0, nullptr)) break;
    p117_force_t force;
    // Worked out along the box axes with the unturned axis and sign; only the normal has been
    // turned so far.
    patch117_face_force(&force, &contacts[c], v, P);
    // When the switch byte is set, the two components across the contact go to the slots for their
    // axes, and the slot of the contact's own axis is not written.
    uint8_t force_switch = 0;
    if (fixes::read_u8(dvh_gva[kSlotForceSwitch], &force_switch) && force_switch)
      for (int axis = 0; axis < 3; ++axis)
        if (axis != contacts[c].axis) write_global_float(kSlotForceX + uint32_t(axis), force.f[axis]);
    write_global_float(kSlotT1, force.t1);
    write_global_float(kSlotT2, force.t2);
    // Turned only after the globals above have taken the unturned components; the response call
    // receives the turned force.
    if (turned) patch117_sub_box_rotate(m, force.f);
    fixes::write_u32(dvh_gva[kSlotFaceCode], uint32_t(patch117_face_code(&contacts[c])));
    const uint32_t response_args[12] = {saved.edi,
                                        fixes::bits(force.f[0]),
                                        fixes::bits(force.f[1]),
                                        fixes::bits(force.f[2]),
                                        frame[0],
                                        frame[1],
                                        frame[2],
                                        frame[3],
                                        frame[4],
                                        frame[5],
                                        sub,
                                        saved.ebx};
    // A failed call ends the loop but still reaches the restore below.
    if (!guest_call(dvh_gva[kSlotContactResponse], box, response_args, 12, 0, nullptr)) break;
  }
  saved.restore();
}

void lift_hook_004EC5A2(void) {
  // Without the box_init replacement no extents are recorded, so the flags are left alone.
  if (!s.on || !s.set_up_installed) return;
  uint32_t a = 0, b = 0;
  if (!fixes::read_u32(g_esp + 0x68, &a) || !fixes::read_u32(g_esp + 0x118, &b) || a >= uint32_t(kBoxes) ||
      b >= uint32_t(kBoxes))
    return;
  // Both records get the same byte, 0xFF or 0, each at the offset given by its own index from the
  // stack.
  const uint8_t flag =
      patch117_edge_contact(int32_t(a), int32_t(b), s.min_half[a], s.min_half[b]) ? 0xFF : 0x00;
  fixes::write_u8(g_esi + kEdge + a, flag);
  fixes::write_u8(g_edi + kEdge + b, flag);
}

void lift_hook_004DDEFD(void) {
  // Only the low byte of eax is tested; when it is zero the pair is left as it is.
  if (!s.on || (g_eax & 0xFF) == 0) return;
  // ebx points 0x104C bytes past the start of the second box, while ebp is the first box itself.
  const uint32_t box_a = g_ebp, box_b = g_ebx - 0x104C;
  uint32_t at_a = 0, at_b = 0, a = 0, b = 0, t = 0;
  // The stack holds pointers to the pair's words, so each word takes two reads. Nothing is written
  // unless these and both wake records can be read.
  bool ok = fixes::read_u32(g_esp + 0x1C, &at_a) && fixes::read_u32(g_esp + 0x50, &at_b) &&
            fixes::read_u32(at_a, &a) && fixes::read_u32(at_b, &b) && fixes::read_u32(dvh_gva[kSlotStep], &t);
  p117_wake_t A = read_wake(box_a, &ok), B = read_wake(box_b, &ok);
  if (!ok) return;
  patch117_pair_wake(&A, &B, int32_t(a), int32_t(b), int32_t(t));
  write_wake(box_a, A);
  write_wake(box_b, B);
}

}  // extern "C"
