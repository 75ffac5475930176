// The Official 1.1 physics corrections: their rules pinned bit for bit, the box set-up
// replacement and the hooks of the box-collision step over the real runtime.
#include "patch117_physics.h"

#include <cfloat>

#include "physics_fixture.h"

namespace physics_test {
namespace {

// The rotation of a quarter turn about z, row by row.
const float kQuarter[9] = {0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// The matrix is row-major: with v all ones each result is the sum of one row, so row 1 gives 0.5 +
// 0.25 + 0.125 = 0.875, exact in binary.
TEST(Patch117Rules, SubBoxTurnSumsEachRowInDouble) {
  // Rounded once per row: float sums would lose the 1e-8 terms.
  const float m[9] = {1.0f, 1e-8f, 1e-8f, 0.5f, 0.25f, 0.125f, 0.0f, 0.0f, -1.0f};
  float v[3] = {1.0f, 1.0f, 1.0f};
  patch117_sub_box_rotate(m, v);
  EXPECT_EQ(v[0], float(1.0 + double(1e-8f) + double(1e-8f)));
  EXPECT_EQ(v[1], 0.875f);
  EXPECT_EQ(v[2], -1.0f);
  float w[3] = {2.0f, 3.0f, 4.0f};
  // The vector is turned in place, so all three inputs must be read before the first result is
  // stored. Row 0 gives -3 and row 1 gives the old x, 2; reading the new x there would give -3
  // again.
  patch117_sub_box_rotate(kQuarter, w);
  EXPECT_EQ(w[0], -3.0f);
  EXPECT_EQ(w[1], 2.0f);
}

TEST(Patch117Rules, SubBoxCountsAndSmallestHalfExtent) {
  const struct {
    float count;
    int32_t expect;
  } counts[] = {{12.7f, 10}, {-3.0f, 0}, {0.0f, 0}, {2.9f, 2}, {NAN, 0}, {10.0f, 10}};
  // The count is a float in the box: it is cut towards zero (2.9 gives 2) and kept within 0 to 10,
  // and NaN gives 0, so it can bound a loop over the sub-boxes.
  for (const auto &c : counts) EXPECT_EQ(patch117_sub_box_count(c.count), c.expect) << c.count;
  // Three half extents per sub-box: the first holds 0.5, 0.7, 0.3 and the second 0.9, 0.2, 0.4, so
  // the minimum drops from 0.3 to 0.2 once the second one counts.
  const float half[6] = {0.5f, 0.7f, 0.3f, 0.9f, 0.2f, 0.4f};
  EXPECT_EQ(patch117_min_half(half, 0), FLT_MAX) << "a box with no sub-boxes";
  EXPECT_EQ(patch117_min_half(half, 1), 0.3f);
  EXPECT_EQ(patch117_min_half(half, 2), 0.2f);
}

TEST(Patch117Rules, DeepCornerContacts) {
  const float h[3] = {1.0f, 2.0f, 0.5f};
  p117_contact_t c[3];
  {
    const float on_face[3] = {1.0f, 0.0f, 0.0f};  // |p| = h on x: not deep
    // The corner must lie strictly inside on every axis; touching one face is enough for 0
    // contacts.
    EXPECT_EQ(patch117_deep_corner(on_face, h, c), 0);
  }
  {
    // m = 0.5; g = |0.3| - (0.5 - 0.5) = 0.3; a0 = 0.8 - 0.5 = 0.3 (as floats); a1 = 0.
    const float p[3] = {0.8f, -0.1f, -0.3f};
    // The z contact comes first, then x. On y, 0.1 - (2 - 0.5) is negative, so that axis gives
    // none. Each contact takes its sign from the corner's coordinate, here -1 on z and +1 on x.
    ASSERT_EQ(patch117_deep_corner(p, h, c), 2);
    const float a0 = 0.8f - (1.0f - 0.5f), g = 0.3f;
    // The weights are the overlaps divided by their common length, so their squares add up to
    // about 1; with two overlaps of about 0.3 each weight is about 0.707. The sum is taken in
    // double and rounded once, as the exact comparisons below require.
    const float u = float(1.0 / sqrt(double(g) * g + double(a0) * a0));
    EXPECT_EQ(c[0].axis, 2);
    EXPECT_EQ(c[0].sign, -1.0f);
    EXPECT_EQ(c[0].depth, -0.09f);
    EXPECT_EQ(c[0].weight, g * u);
    EXPECT_EQ(c[1].axis, 0);
    EXPECT_EQ(c[1].sign, 1.0f);
    EXPECT_EQ(c[1].weight, a0 * u);
  }
  {
    // g exactly 0: only x and y contacts.
    const float p[3] = {0.7f, 1.8f, 0.0f};
    const float hz[3] = {1.0f, 2.0f, 0.5f};
    const float hh[3] = {hz[0], hz[1], 0.5f};
    const float pz[3] = {p[0], p[1], 0.5f - 0.5f};
    // Without a z contact the list starts at x. The overlaps are 0.7 - 0.5 = 0.2 and 1.8 - 1.5 =
    // 0.3, their length is about 0.361, and the weights come to about 0.555 and 0.832.
    ASSERT_EQ(patch117_deep_corner(pz, hh, c), 2);
    EXPECT_EQ(c[0].axis, 0);
    EXPECT_EQ(c[1].axis, 1);
    const float a0 = 0.7f - 0.5f, a1 = 1.8f - 1.5f;
    const float u = float(1.0 / sqrt(0.0 + double(a1) * a1 + double(a0) * a0));
    EXPECT_EQ(c[0].weight, a0 * u);
    EXPECT_EQ(c[1].weight, a1 * u);
  }
}

TEST(Patch117Rules, FaceForceAndFaceCode) {
  const float P[4] = {3.0f, 0.5f, 0.25f, 2.0f};
  const float v[3] = {0.5f, -1.5f, 2.0f};
  // The float 1.4f widened to double, not the double 1.4: the two differ, and the results are
  // compared bit for bit.
  const double K = double(1.4f);
  const p117_contact_t up = {2, 1.0f, -0.09f, 0.75f};
  p117_force_t f;
  patch117_face_force(&f, &up, v, P);
  const double A = double(-0.09f) * K * 3.0, B = 0.5 * 2.0 * 0.25;  // v_z > 0: quartered
  // Along the contact's axis: A is -0.09 x 1.4 x 3 = -0.378 and B is 0.25, so the force is (0.378
  // - 0.35) x 0.75, about 0.021. The other two axes only get a drag against their own speed.
  EXPECT_EQ(f.f[2], float((-A - B * K) * 0.75));
  EXPECT_EQ(f.f[0], float(-(0.5 * 0.75) * 0.25));
  EXPECT_EQ(f.f[1], float(-(-1.5 * 0.75) * 0.25));
  EXPECT_EQ(f.t1, float(B * 0.75 * 2.0 * K * 2.0));
  EXPECT_EQ(f.t2, float((0.25 + 2.25) * 0.75 * 0.25 * 2.0));
  const p117_contact_t down = {1, -1.0f, -0.09f, 0.5f};
  patch117_face_force(&f, &down, v, P);
  const double B2 = 0.5 * -1.5 * 0.25;  // v_y < 0 with a negative sign: quartered
  // With a negative sign A is no longer negated: (-0.378 + 0.1875 x 1.4) x 0.5 is about -0.058.
  // The depth is the same as above, so A can be used again.
  EXPECT_EQ(f.f[1], float((A - B2 * K) * 0.5));
  const struct {
    int32_t axis;
    float sign;
    int32_t code;
  } codes[] = {{0, 1, 2}, {0, -1, 3}, {1, 1, 4}, {1, -1, 5}, {2, 1, 0}, {2, -1, 1}};
  // The codes run z, x, y in pairs, with the positive face on the even number: +z is 0, -z is 1,
  // +x is 2.
  for (const auto &c : codes) {
    const p117_contact_t k = {c.axis, c.sign, 0, 0};
    EXPECT_EQ(patch117_face_code(&k), c.code) << c.axis << " " << c.sign;
  }
}

TEST(Patch117Rules, EdgeContactAndPairWake) {
  // The box with the smaller half extent reports the contact, so of the two calls made for a pair,
  // with the arguments swapped, exactly one answers 1.
  EXPECT_EQ(patch117_edge_contact(3, 5, 0.2f, 0.4f), 1);
  EXPECT_EQ(patch117_edge_contact(3, 5, 0.4f, 0.2f), 0);
  // Equal smallest half extents touch only in the call whose second index is lower.
  EXPECT_EQ(patch117_edge_contact(5, 3, 0.3f, 0.3f), 1);
  EXPECT_EQ(patch117_edge_contact(3, 5, 0.3f, 0.3f), 0);
  p117_wake_t A = {1, 0, 11, 0, 9}, B = {1, 0, 22, 4, 7};
  patch117_pair_wake(&A, &B, 40, 40, 40);
  // A hands B the step, its W2 (9 > max(4, 7)) and its W4; then B (now W4 9) hands A the step.
  EXPECT_EQ(B.w1, 40);
  EXPECT_EQ(B.w2, 11);
  EXPECT_EQ(B.w4, 9);
  EXPECT_EQ(A.w1, 40);
  EXPECT_EQ(A.w2, 11);
  EXPECT_EQ(A.w4, 9);
  // The first member is 0 in both, so nothing moves in either direction, although C's last word,
  // 50, is far above D's 8.
  p117_wake_t C = {0, 1, 2, 3, 50}, D = {0, 5, 6, 7, 8};
  patch117_pair_wake(&C, &D, 9, 9, 9);
  EXPECT_EQ(D.w2, 6) << "a sleeping box hands nothing";
  EXPECT_EQ(C.w1, 1);
}

class Physics117 : public PhysicsFixture {};

TEST_F(Physics117, BoxSetUpRecordsTheSmallestHalfExtent) {
  // The switch and the hook are separate: configure sets the switch and clears the recorded
  // extents, install replaces the game's set-up function.
  patch117_physics_configure(1);
  patch117_physics_install();
  EXPECT_EQ(entries[kBoxInit].state, uint32_t(OVERRIDE_REPLACED));
  const uint32_t b = box(7);
  // The count and the half extents must be in the box before the set-up call, since the minimum is
  // recorded during it. 12.7 stands for ten sub-boxes, 24 bytes apart from 0xD8.
  fput(b + 0x80, 12.7f);
  for (uint32_t j = 0; j < 10; ++j)
    for (uint32_t k = 0; k < 3; ++k) fput(b + 0xD8 + 24 * j + 4 * k, 1.0f + float(j) + 0.1f * float(k));
  fput(b + 0xD8 + 24 * 9 + 4, 0.05f);  // the tenth sub-box counts
  invoke(fn_address(98), {}, b, LX_THISCALL);
  EXPECT_EQ(patch117_physics_min_half(7), 0.05f);
  // A negative count means no sub-boxes, and the minimum is then FLT_MAX, which can never be the
  // smaller one of a pair.
  fput(box(8) + 0x80, -3.0f);
  invoke(fn_address(98), {}, box(8), LX_THISCALL);
  EXPECT_EQ(patch117_physics_min_half(8), FLT_MAX);
  invoke(fn_address(98), {}, box(8) + 4, LX_THISCALL);  // not a box of the array
  EXPECT_EQ(g_script.calls, (std::vector<uint32_t>{98, 98, 98})) << "the original runs every time";
  patch117_physics_configure(1);
  EXPECT_EQ(patch117_physics_min_half(7), FLT_MAX) << "configure resets";
}

TEST_F(Physics117, WithTheSwitchOffTheSetUpOnlyRunsTheOriginal) {
  patch117_physics_configure(1);
  patch117_physics_install();
  // The hook stays in place after the switch goes off, so the replacement itself has to test the
  // switch on each call. With it on, the planted 0.25 would be recorded.
  patch117_physics_configure(0);
  fput(box(4) + 0x80, 1.0f);
  fput(box(4) + 0xD8, 0.25f);
  invoke(fn_address(98), {}, box(4), LX_THISCALL);
  EXPECT_EQ(g_script.calls, std::vector<uint32_t>{98});
  EXPECT_EQ(patch117_physics_min_half(4), FLT_MAX);
}

TEST_F(Physics117, SetUpReplacedOnlyWithItsPatchGroupAndRefusalsWarn) {
  dvh_patch_groups = 2;
  patch117_physics_install();
  EXPECT_EQ(entries[kBoxInit].state, uint32_t(OVERRIDE_UNTOUCHED));
  dvh_patch_groups = 4;
  // Four bytes past the function there is no entry to replace, so the install has to report the
  // refusal instead of failing silently.
  dvh_gva[98] = fn_address(98) + 4;  // not in the registry
  patch117_physics_install();
  EXPECT_EQ(
      lines_with(
          "[patch117] warning: the physics box set-up could not be hooked: edge-edge contact stays off"),
      1);
}

TEST_F(Physics117, ContactVectorTurnsIntoTheSubBoxFrame) {
  patch117_physics_configure(1);
  const uint32_t b = box(2), esp = frame();
  // Each sub-box has a flag byte at 0xCD + index, which says whether its nine-float matrix at
  // 0x1C8 + 36 x index applies. Only sub-box 3 gets one here.
  vz_wr8(b + 0xCD + 3, 1);
  std::memcpy(g_mem_base + b + 0x1C8 + 36 * 3, kQuarter, sizeof kQuarter);
  for (void (*hook)() : {lift_hook_004EB46B, lift_hook_004EB781, lift_hook_004EBA7B, lift_hook_004EBD85,
                         lift_hook_004EC07C, lift_hook_004EC386}) {
    // Each hook turns the vector in the frame itself, so it is written anew for every hook;
    // otherwise the second would turn an already turned vector.
    fput(esp + 0x0C, 2.0f), fput(esp + 0x10, 3.0f), fput(esp + 0x14, 4.0f);
    run(hook, {.ebp = 3, .esi = b});
    EXPECT_EQ(fget(esp + 0x0C), -3.0f);
    EXPECT_EQ(fget(esp + 0x10), 2.0f);
    EXPECT_EQ(fget(esp + 0x14), 4.0f);
    fput(esp + 0x0C, 2.0f);
    run(hook, {.ebp = 4, .esi = b});  // sub-box 4 has no frame of its own
    EXPECT_EQ(fget(esp + 0x0C), 2.0f);
  }
}

TEST_F(Physics117, DeepCornerCallsTheGameWithTheFaceForce) {
  patch117_physics_configure(1);
  const uint32_t b = box(1), esp = frame();
  // p = (0.8, -0.1, -0.3), h = (1, 2, 0.5): a z and an x contact.
  fput(esp + 0x88, 0.8f), fput(esp + 0x28, -0.1f), fput(esp + 0xB4, -0.3f);
  // The half extents and the velocity are scattered over the frame like the corner above, each
  // component at its own offset; a wrong offset shows up as a wrong force.
  fput(esp + 0xA0, 1.0f), fput(esp + 0x8C, 2.0f), fput(esp + 0x7C, 0.5f);
  fput(esp + 0x80, 0.5f), fput(esp + 0x70, -1.5f), fput(esp + 0x74, 2.0f);
  const uint32_t words[6] = {0x10, 0x30, 0x24, 0x4C, 0x6C, 0x84};
  // Six different markers, 0xA0 to 0xA5, which must come out in this order as arguments 4 to 9 of
  // the response call.
  for (uint32_t i = 0; i < 6; ++i) vz_wr32(esp + words[i], 0xA0 + i);
  const float P[4] = {3.0f, 0.5f, 0.25f, 2.0f};
  // P[0] to P[3] come from globals 297, 298, 299 and 296, in that order; the last one is not next
  // to the others in sequence.
  for (int i = 0; i < 4; ++i) fput(global((uint32_t[]){297, 298, 299, 296}[i]), P[i]);
  vz_wr8(global(290), 1);
  const Regs out = run(lift_hook_004EC586, {.eax = 1, .ebx = 0xBB, .ebp = 5, .esi = b, .edi = 0xDD});
  // One pair of calls per contact, z before x. The script keeps the arguments of the last call
  // only, so the checks below see the x contact.
  EXPECT_EQ(g_script.calls, (std::vector<uint32_t>{96, 97, 96, 97}));
  // The last contact (x): its normal, the edi word, the force and the frame words.
  EXPECT_EQ(g_script.point_args[3], fbits(1.0f));
  EXPECT_EQ(g_script.point_args[6], 0xDDu);
  p117_contact_t c[3];
  const float p[3] = {0.8f, -0.1f, -0.3f}, h[3] = {1.0f, 2.0f, 0.5f}, v[3] = {0.5f, -1.5f, 2.0f};
  ASSERT_EQ(patch117_deep_corner(p, h, c), 2);
  p117_force_t f;
  // The expected force comes from the rules tested above, so this test is about the wiring: which
  // frame word, global and register goes where.
  patch117_face_force(&f, &c[1], v, P);
  EXPECT_EQ(g_script.response_args[0], 0xDDu);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_script.response_args[1 + i], fbits(f.f[i])) << i;
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(g_script.response_args[4 + i], 0xA0 + i);
  EXPECT_EQ(g_script.response_args[10], 5u);
  EXPECT_EQ(g_script.response_args[11], 0xBBu);
  EXPECT_EQ(vz_rd32(global(239)), 2u) << "the face code of +x";
  EXPECT_EQ(fget(global(292)), f.f[1]) << "the switch lets the other axes' forces through";
  EXPECT_EQ(fget(global(294)), f.t1);
  EXPECT_EQ(fget(global(295)), f.t2);
  EXPECT_EQ(out.eax, 1u) << "registers as the hook found them";
  EXPECT_EQ(out.esp, esp);
}

TEST_F(Physics117, EdgeContactAndPairWakeHooks) {
  patch117_physics_configure(1);
  patch117_physics_install();
  // Equal extents of 0.3 on purpose: the index alone then decides which of the two calls marks the
  // contact.
  for (uint32_t i : {3u, 5u}) {
    fput(box(i) + 0x80, 1.0f);
    for (uint32_t k = 0; k < 3; ++k) fput(box(i) + 0xD8 + 4 * k, 0.3f);
    invoke(fn_address(98), {}, box(i), LX_THISCALL);
  }
  const uint32_t esp = frame();
  for (const auto &c : {std::pair<uint32_t, uint32_t>{5, 3}, {3, 5}}) {
    vz_wr32(esp + 0x68, c.first);
    vz_wr32(esp + 0x118, c.second);
    run(lift_hook_004EC5A2, {.esi = box(c.first), .edi = box(c.second)});
    const uint8_t expect = c.second < c.first ? 0xFF : 0;
    // Both passes look at the same two bytes. The first leaves 0xFF there, so the 0 expected from
    // the second shows that the hook writes the negative answer too.
    EXPECT_EQ(vz_rd8(box(c.first) + 0xFB4 + c.first), expect) << c.first;
    EXPECT_EQ(vz_rd8(box(c.second) + 0xFB4 + c.second), expect) << c.second;
  }
  // The second index is still 5 from the last pass, so only the first one is out of range. The
  // planted 0x11 would be overwritten if the hook did not check it.
  vz_wr32(esp + 0x68, 50);
  vz_wr8(box(3) + 0xFB4 + 50, 0x11);
  run(lift_hook_004EC5A2, {.esi = box(3), .edi = box(5)});
  EXPECT_EQ(vz_rd8(box(3) + 0xFB4 + 50), 0x11) << "an index above 49 is skipped";

  const uint32_t A = box(10), B = box(11);
  // Only A is marked awake, so the step can only go from A to B. A's 9 is above both 4 and 7 of B,
  // so its words at 0x430 and 0x43C go along: 77 and 9.
  vz_wr8(A + 0xC4, 1);
  vz_wr32(A + 0x430, 77), vz_wr32(A + 0x43C, 9);
  vz_wr32(B + 0x438, 4), vz_wr32(B + 0x43C, 7);
  vz_wr32(global(211), 40);
  vz_wr32(esp + 0x1C, base + 0x7E000), vz_wr32(esp + 0x50, base + 0x7E004);
  vz_wr32(base + 0x7E000, 40), vz_wr32(base + 0x7E004, 39);
  // 0x100 is nonzero as a whole but has a zero low byte, so testing all of eax would wake B here.
  // This run has to come first, as the next one fills B.
  run(lift_hook_004DDEFD, {.eax = 0x100, .ebx = B + 0x104C, .ebp = A});
  EXPECT_EQ(vz_rd32(B + 0x424), 0u) << "the low byte of eax is 0";
  run(lift_hook_004DDEFD, {.eax = 1, .ebx = B + 0x104C, .ebp = A});
  EXPECT_EQ(vz_rd32(B + 0x424), 40u);
  EXPECT_EQ(vz_rd32(B + 0x430), 77u);
  EXPECT_EQ(vz_rd32(B + 0x43C), 9u);
  EXPECT_EQ(vz_rd32(B + 0x438), 4u) << "W3 is never written";
}

}  // namespace
}  // namespace physics_test
