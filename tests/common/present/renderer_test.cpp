// Renderer choice: request precedence, the resolve table, words, the launcher's option,
// graphics-card ids and matching, the render size, the pixel functions and the present plan.
#include <gtest/gtest.h>

#include <string>

#include "dvh_renderer.h"

namespace {

// Kinds are 0 auto, 1 Direct3D 11, 2 Vulkan and 3 Software; sources are 0 none, 1 setting, 2
// environment and 3 command line. A valid command line wins, then a setting other than auto, then
// a valid environment. In the first row setting 3 beats "vulkan", and env_ignored records that a
// usable environment value was passed over.
TEST(RendererRequest, PrecedenceOfTheThreeSources) {
  struct Case {
    int32_t setting_present;
    uint32_t setting_kind;
    const char *env, *cli;
    uint32_t requested, source, env_valid, env_ignored, cli_given, cli_valid, stored_kind;
  } cases[] = {
      {1, 3, "vulkan", nullptr, 3, 1, 1, 1, 0, 0, 3},     // the setting over the environment
      {1, 0, "Software", nullptr, 3, 2, 1, 0, 0, 0, 0},   // an auto setting gives way
      {1, 2, "software", "fast", 2, 1, 1, 1, 1, 0, 2},    // a command line that is no key counts not
      {0, 9, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0},      // nothing at all; kind 9 stored as 0
      {1, 2, "software", "VULKAN", 2, 3, 1, 1, 1, 1, 2},  // the command line over both
      {0, 0, "metal", nullptr, 0, 0, 0, 0, 0, 0, 0},      // an environment that is no key
      {1, 0, nullptr, "", 0, 1, 0, 0, 0, 0, 0},           // an empty text is not given
  };
  for (const Case &c : cases) {
    dvh_renderer_request_t r;
    dvh_renderer_select_request(c.setting_present, c.setting_kind, c.env, c.cli, &r);
    // Names the row in failure messages. Missing texts are written as "-", because appending a
    // null pointer to a std::string is undefined.
    const std::string at = std::to_string(c.setting_present) + "/" + std::to_string(c.setting_kind) +
                           " env " + (c.env ? c.env : "-") + " cli " + (c.cli ? c.cli : "-");
    EXPECT_EQ(r.requested, c.requested) << at;
    EXPECT_EQ(r.source, c.source) << at;
    EXPECT_EQ(r.env_valid, c.env_valid) << at;
    EXPECT_EQ(r.env_ignored, c.env_ignored) << at;
    EXPECT_EQ(r.cli_given, c.cli_given) << at;
    EXPECT_EQ(r.cli_valid, c.cli_valid) << at;
    // The stored setting is checked apart from the request, since a command line can win over it:
    // the fifth row requests Vulkan from source 3 and would have the same kind from the setting.
    EXPECT_EQ(r.setting_kind, c.stored_kind) << at;
  }
  // Passes if the call returns at all.
  dvh_renderer_select_request(1, 1, nullptr, nullptr, nullptr);  // no record: nothing happens
}

// Inputs are the requested kind, whether Direct3D 11 is built in, whether it works, whether Vulkan
// works, and Vulkan's error text. Order of trial is Direct3D 11, Vulkan, Software. Auto that lands
// on Vulkan counts as a fallback only where Direct3D 11 is built in but fails; without it Vulkan
// is the plain default and the flag stays 0.
TEST(RendererDecision, TheResolveTable) {
  struct Case {
    uint32_t requested;
    int32_t built, works, vulkan;
    const char *error;
    uint32_t chosen, fallback;
    const char *reason;
  } cases[] = {
      {3, 0, 0, 1, nullptr, 3, 0, "selected Software renderer"},
      {1, 1, 1, 0, nullptr, 1, 0, "selected Direct3D 11 renderer"},
      {1, 1, 0, 1, nullptr, 2, 1, "Direct3D 11 unavailable; falling back to Vulkan"},
      {1, 1, 0, 0, nullptr, 3, 1, "Direct3D 11 unavailable; falling back to Software"},
      {1, 0, 0, 1, nullptr, 2, 1, "Direct3D 11 is unavailable on Linux; using Vulkan renderer"},
      {1, 0, 0, 0, "no ICD", 3, 1,
       "Direct3D 11 is unavailable on Linux and Vulkan failed (no ICD); falling back to Software"},
      {2, 0, 0, 1, nullptr, 2, 0, "selected Vulkan renderer"},
      {2, 0, 0, 0, "", 3, 1, "Vulkan unavailable (Vulkan device unavailable); falling back to Software"},
      {0, 1, 1, 1, nullptr, 1, 0, "auto selected Direct3D 11 (Windows default)"},
      {0, 1, 0, 1, nullptr, 2, 1, "auto: Direct3D 11 unavailable; using Vulkan"},
      {0, 1, 0, 0, nullptr, 3, 1, "auto: no hardware renderer available; falling back to Software"},
      {0, 0, 0, 1, nullptr, 2, 0, "auto selected Vulkan (Linux default)"},
      {7, 0, 0, 0, "lost", 3, 1, "auto: Vulkan unavailable (lost); falling back to Software"},
  };
  for (const Case &c : cases) {
    dvh_renderer_decision_t d;
    dvh_renderer_resolve_policy(c.requested, c.built, c.works, c.vulkan, c.error, &d);
    // The requested kind is kept as it was passed in, even when unknown: 7 is resolved like auto
    // but still reported as 7.
    EXPECT_EQ(d.requested, c.requested);
    EXPECT_EQ(d.chosen, c.chosen) << c.reason;
    EXPECT_EQ(d.fallback, c.fallback) << c.reason;
    // The whole sentence is compared, so a change of wording in the policy has to be made in this
    // table too.
    EXPECT_STREQ(d.reason, c.reason);
  }
  dvh_renderer_decision_t d;
  // Longer than the reason field by itself, so the text has to be cut and still end in a
  // terminating zero; the std::string built from it relies on that.
  const std::string long_error(400, 'e');
  dvh_renderer_resolve_policy(2, 0, 0, 0, long_error.c_str(), &d);
  EXPECT_EQ(std::string(d.reason).size(), 191u) << "cut to 191 characters";
}

// Numbers outside the known range do not fail: keys and labels fall back to auto and sources to
// "default". Availability is stricter, where the unknown kind 4 is refused even with Direct3D 11
// present.
TEST(RendererWords, KeysLabelsAndTheLauncherOption) {
  EXPECT_STREQ(dvh_renderer_key(2), "vulkan");
  EXPECT_STREQ(dvh_renderer_key(4), "auto");
  EXPECT_STREQ(dvh_renderer_label(1), "Direct3D 11");
  EXPECT_STREQ(dvh_renderer_label(99), "Auto");
  EXPECT_STREQ(dvh_renderer_source_name(3), "cli");
  EXPECT_STREQ(dvh_renderer_source_name(0), "default");
  EXPECT_STREQ(dvh_renderer_source_name(8), "default");
  // 9 is no kind, so the 3 checked below can only come from the parse.
  uint32_t kind = 9;
  EXPECT_EQ(dvh_renderer_parse("SoftWare", &kind), 1);
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(dvh_renderer_parse("", &kind), 0);
  EXPECT_EQ(dvh_renderer_parse("gl", &kind), 0);
  EXPECT_EQ(dvh_renderer_available_on_platform(1, 0), 0);
  EXPECT_EQ(dvh_renderer_available_on_platform(2, 0), 1);
  EXPECT_EQ(dvh_renderer_available_on_platform(4, 1), 0);
  EXPECT_EQ(dvh_renderer_is_hardware(3), 0);
  // Auto counts as hardware; among the kinds asked here only Software does not.
  EXPECT_EQ(dvh_renderer_is_hardware(0), 1);
  // The launcher's check is stricter than dvh_renderer_parse: the case has to match, so "Software"
  // is refused although the parser takes "SoftWare". "direct3d11" is valid only with the d3d11
  // flag set, and "vulkan" is no valid choice when it is.
  struct Case {
    const char *text;
    int32_t d3d11, valid;
  } cases[] = {{"auto", 0, 1},       {"software", 0, 1}, {"Software", 0, 0}, {"direct3d11", 0, 0},
               {"direct3d11", 1, 1}, {"vulkan", 1, 0},   {nullptr, 1, 0},    {"", 0, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(dvh_launcher_renderer_valid(c.text, c.d3d11), c.valid) << (c.text ? c.text : "(none)");
}

// An id is vendor and device as four lower-case hex digits each, followed by the first 8 of the 16
// UUID bytes when a UUID is used.
TEST(GraphicsCard, IdsAndRequests) {
  char id[64];
  dvh_gpu_id_format(0x10DE, 0x2684, nullptr, id, sizeof id);
  EXPECT_STREQ(id, "10de:2684");
  const uint8_t zero[16] = {};
  // Only the low 16 bits of the vendor are printed: 0x510DE becomes 10de.
  dvh_gpu_id_format(0x510DE, 0x2684, zero, id, sizeof id);
  EXPECT_STREQ(id, "10de:2684") << "low 16 bits, zero UUID";
  const uint8_t uuid[16] = {0xAB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF};
  dvh_gpu_id_format(0x1002, 0x73BF, uuid, id, sizeof id);
  EXPECT_STREQ(id, "1002:73bf:ab01020304050607");
  // Five bytes hold four characters and the terminating zero, so the text ends before the colon.
  dvh_gpu_id_format(0x1002, 0x73BF, uuid, id, 5);
  EXPECT_STREQ(id, "1002") << "cut to the buffer";

  EXPECT_EQ(dvh_gpu_request_is_auto(nullptr), 1);
  EXPECT_EQ(dvh_gpu_request_is_auto("AUTO"), 1);
  EXPECT_EQ(dvh_gpu_request_is_auto("10de:2684"), 0);
  // A request may name the card by short id, full id, whole UUID, label or device name, and one
  // match is enough. Ids are compared without regard to case, which the upper-case AB of the full
  // id shows. "auto" names no card and so matches none.
  struct Case {
    const char *request;
    int32_t match;
  } cases[] = {
      {"10DE:2684", 1},                         // the id, case aside
      {"Card 1", 1},                            // the label, exactly
      {"card 1", 0},                            // the label does not ignore case ...
      {"geforce test", 1},                      // ... the device name does
      {"ab0102030405060708090a0b0c0d0eff", 1},  // the whole UUID
      {"10de:2684:AB01020304050607", 1},        // the full id
      {"auto", 0},
      {"10de:2685", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dvh_gpu_match_request(c.request, "Card 1", "GeForce Test", 0x10DE, 0x2684, uuid), c.match)
        << c.request;
  EXPECT_EQ(dvh_gpu_match_request("", "", "", 1, 2, nullptr), 0);
}

// Columns are box, window and guest size, then the wanted size. Without a box the window's 4:3
// height picks the next class at or above it: 1080 gives 1200 rows, 720 gives 768. A window of
// 1000x2000 has room for 750 rows of a 4:3 picture and so also gets 768. The width then follows
// the guest, as in 1200 * 1024 / 576 = 2133.
TEST(RenderSize, BoxOrSizeClassOfTheWindow) {
  struct Case {
    int32_t bw, bh, ww, wh, gw, gh, want_w, want_h;
  } cases[] = {
      {0, 0, 1920, 1080, 640, 480, 1600, 1200},
      {0, 0, 1280, 720, 640, 480, 1024, 768},
      {0, 0, 0, 0, 0, 0, 640, 480},               // nothing known: the 640 x 480 guest
      {0, 0, 1000, 2000, 640, 480, 1024, 768},    // a tall window: the class of its 4:3 height
      {0, 0, 1920, 1080, 1024, 576, 2133, 1200},  // a wide guest keeps its shape
      {0, 0, 4000, 3000, 640, 480, 2560, 1920},   // above every class
      {1920, 1080, 0, 0, 640, 480, 1440, 1080},   // the box fitted to the guest
  };
  for (const Case &c : cases) {
    int32_t w = 0, h = 0;
    dvh_choose_render_size(c.bw, c.bh, c.ww, c.wh, c.gw, c.gh, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.ww << "x" << c.wh << " guest " << c.gw << "x" << c.gh;
    EXPECT_EQ(h, c.want_h) << c.ww << "x" << c.wh << " guest " << c.gw << "x" << c.gh;
  }
  // Both outputs may be null; the call only has to return.
  dvh_choose_render_size(0, 0, 640, 480, 640, 480, nullptr, nullptr);
}

// Red and blue change places while alpha and green stay. The colours are not multiplied by alpha
// again: green is still 0x42 at alpha 0x80. 19 is no multiple of 4, 8 or 16, so a loop that takes
// several pixels at once has a remainder to finish.
TEST(PixelFunctions, SwapGammaAndBlend) {
  uint32_t src[19], dst[19];
  for (uint32_t i = 0; i < 19; ++i) src[i] = 0x80000000u | (i << 16) | 0x4200u | (0xF0 - i);
  dvh_bgra_to_rgba_premul(src, dst, 19);
  for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ(dst[i], 0x80000000u | ((0xF0 - i) << 16) | 0x4200u | i) << i;
  uint16_t ramp[256];
  // An inverting ramp whose result sits in the high byte of each entry; the 0x7F below it must not
  // show in the output.
  for (int i = 0; i < 256; ++i) ramp[i] = uint16_t((255 - i) << 8 | 0x7F);
  // 0x22 becomes 0xDD and 0x44 becomes 0xBB. The missing middle ramp leaves 0x33 as it is, and
  // alpha 0x11 is not touched.
  EXPECT_EQ(dvh_apply_gamma_rgba(0x11223344u, ramp, nullptr, ramp), 0x11DD33BBu);
  EXPECT_EQ(dvh_blend_premul_over_rgba(0x00102030u, 0xFF405060u), 0xFF405060u) << "opaque source";
  EXPECT_EQ(dvh_blend_premul_over_rgba(0x00102030u, 0x00000000u), 0xFF102030u) << "transparent black";
  // 0xA0 plus about half of 0xFF is 287. Without the clamp the sum would carry into the
  // neighbouring channel.
  EXPECT_EQ(dvh_blend_premul_over_rgba(0x00FFFFFFu, 0x80A0A0A0u), 0xFFFFFFFFu) << "clamped at 255";
}

// The plan is a list of numbered steps worked out from input flags. The inputs are cleared before
// each new path, so that flags of the one before do not leak into it.
TEST(PresentPlan, StepsOfEachPath) {
  dvh_present_plan_t p;
  dvh_present_inputs_t in = {};
  dvh_present_plan_build(&in, &p);
  EXPECT_EQ(p.refused, 1u);
  // Built and refused are separate answers: inputs that are not ready still give a built plan,
  // with no steps, while missing inputs give none and clear the flag left from this call.
  EXPECT_EQ(p.built, 1u);
  EXPECT_EQ(p.step_count, 0u);
  dvh_present_plan_build(nullptr, &p);
  EXPECT_EQ(p.built, 0u);

  in.ready = 1, in.scene = 1, in.scene_direct = 1;
  dvh_present_plan_build(&in, &p);
  // An assertion, not an expectation: the lines below index the steps and would read entries the
  // plan did not fill.
  ASSERT_EQ(p.step_count, 2u);
  EXPECT_EQ(p.direct, 1u);
  EXPECT_EQ(p.steps[0].c, 0u) << "a scene";
  EXPECT_EQ(p.steps[1].kind, 1u);

  in = {};
  // The scaled path with its extras. Previous and new scaled size are equal, so step 1 carries no
  // change mark, and of the two options the last extra needs only one is set.
  in.ready = 1, in.scale = 1, in.scaled_width = 1280, in.scaled_height = 720, in.previous_width = 1280,
  in.previous_height = 720, in.second_scaled_pass = 1, in.extra5 = 1, in.extra6 = 1, in.extra6_option_a = 1;
  dvh_present_plan_build(&in, &p);
  ASSERT_EQ(p.step_count, 5u);
  EXPECT_EQ(p.steps[0].c, 1u) << "no scene";
  EXPECT_EQ(p.steps[1].kind, 2u);
  EXPECT_EQ(p.steps[1].c, 0u) << "the scaled size did not change";
  EXPECT_EQ(p.steps[2].kind, 3u);
  EXPECT_EQ(p.steps[3].kind, 5u);
  EXPECT_EQ(p.steps[4].kind, 6u);
  EXPECT_EQ(p.extra6_option, 0u) << "needs both options";

  in = {};
  in.ready = 1, in.frame = 1, in.scene = 1, in.scene_direct = 1;
  dvh_present_plan_build(&in, &p);
  EXPECT_EQ(p.direct, 0u) << "a frame rules the direct path out";
  EXPECT_EQ(p.frame, 1u);
  EXPECT_EQ(p.steps[1].kind, 4u);
  // Added to inputs that gave a plan a moment ago, so the refusal comes from this flag alone.
  in.blocked2 = 1;
  dvh_present_plan_build(&in, &p);
  EXPECT_EQ(p.refused, 1u);
}

}  // namespace
