// Textures and draws against a stub engine table over an in-memory set of pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dvh_script_draw.h"
#include "dvh_script_value.h"
#include "dvh_script_vm_internal.h"
#include "script_test_support.h"

using dvh::script::testing::LoggedVm;

namespace {

// The stub callbacks get this back through the engine table's context pointer. Pictures are looked
// up by exact spelling, so a second spelling that works must have been answered from the VM's own
// cache.
struct World {
  std::map<std::string, std::pair<uint32_t, uint32_t>> pictures;  // name as asked -> size
  int loads = 0;
  bool screen = true;
};

uint8_t *LoadTexture(void *context, const char *name, uint32_t *width, uint32_t *height) {
  auto *world = static_cast<World *>(context);
  // Counted before the lookup, so a request for a missing picture counts as well.
  ++world->loads;
  auto found = world->pictures.find(name);
  if (found == world->pictures.end()) return nullptr;
  *width = found->second.first;
  *height = found->second.second;
  // Four bytes a texel. The stub keeps no pointer to the buffer, so freeing it falls to the
  // caller.
  auto *texels = static_cast<uint8_t *>(std::malloc(size_t{*width} * *height * 4));
  std::memset(texels, 0x5A, size_t{*width} * *height * 4);
  return texels;
}

struct Shown {
  std::string text;
  uint32_t format, colour, previous, type;
  float seconds;
};
// Global because ShowText ignores its context. It outlives a Painter, so a test that counts
// entries clears it first.
std::vector<Shown> g_shown;

uint32_t ShowText(void *, const char *text, uint32_t format, uint32_t colour, uint32_t previous,
                  uint32_t type, float seconds) {
  g_shown.push_back({text, format, colour, previous, type, seconds});
  // The entry is pushed first, so handles run 41, 42, 43, and a script case can name 41 as the
  // previous text.
  return 40 + static_cast<uint32_t>(g_shown.size());
}

uint32_t TextEnd(void *, uint32_t type) {
  return 1000 + type;
}

int ScreenSize(void *context, uint32_t *width, uint32_t *height) {
  if (!static_cast<World *>(context)->screen) return 0;
  *width = 640;
  *height = 480;
  return 1;
}

// Declaration order matters: the engine table points at world and the VM is configured with the
// table, so the VM, declared after both, is destroyed before them. The inner pointers also mean
// that a Painter must stay where it was built.
struct Painter {
  World world;
  dvh_script_engine_t engine{};
  std::unique_ptr<LoggedVm> vm;
  int handle = 0;

  Painter() {
    // At four bytes a texel these take 32 bytes, 64 MiB and 16 MiB. The 300 tiny pictures added
    // next go past the limit on the number of textures.
    world.pictures = {{"Art\\Sign.TGA", {4, 2}}, {"big.tga", {4096, 4096}}, {"wide.tga", {4096, 1024}}};
    for (int i = 0; i < 300; ++i) world.pictures["t" + std::to_string(i)] = {1, 1};
    engine.context = &world;
    engine.load_texture = LoadTexture;
    engine.screen_size = ScreenSize;
    engine.show_text = ShowText;
    engine.text_end = TextEnd;
    dvh_script_vm_config_t config{};
    config.engine = &engine;
    vm = std::make_unique<LoggedVm>(config);
    EXPECT_EQ(vm->Load("class P extends GameScript {\n"
                       "  function Run(code) { return compilestring(code).call(this); }\n"
                       "}\n"),
              0);
    handle = dvh_script_vm_instantiate(vm->vm, "p", "P");
    // World number 1, loaded. Texture calls need the flag, and a change of number makes textures
    // of the former world stale.
    dvh_script_vm_set_world(vm->vm, 1, 1);
  }
  // The last log line after running the code as a method of the script.
  std::string Run(const std::string &code, bool painting = false) {
    // The level end comes before the frame opens, and end_paint follows the call even when the
    // script failed, so a run always leaves the frame closed.
    dvh_script_vm_end_level(vm->vm);
    if (painting) dvh_script_vm_begin_paint(vm->vm);
    const dvh_script_arg arg = {2, 0, 0, code.c_str(), 0};
    const size_t before = vm->lines.size();
    dvh_script_vm_invoke(vm->vm, handle, "p", "Run", &arg, 1);
    if (painting) dvh_script_vm_end_paint(vm->vm);
    // An empty string means that the code logged nothing, which is how quiet success is told from
    // an answer.
    if (vm->lines.size() == before) return "";
    const std::string &last = vm->lines.back();
    const size_t error = last.find("error=");
    return error == std::string::npos ? last : last.substr(error + 6);
  }
};

TEST(ScriptDraw, TexturesLoadOnceByNormalisedNameWithinTheirLimits) {
  Painter p;
  EXPECT_EQ(p.Run("local a = KV_Engine.GetTexture(\"Art\\\\Sign.TGA\"); local b = "
                  "KV_Engine.GetTexture(\"art/sign.tga\");"
                  "print(a.GetWidth() + \"x\" + b.GetHeight() + \" \" + (a != b))"),
            "[script] print: 4x2 true");
  EXPECT_EQ(p.world.loads, 1) << "the second name finds the first texture";
  // The pointer part is how glibc prints a null %p, so this text depends on the C library.
  EXPECT_EQ(p.Run("print(KV_Engine.GetTexture(\"missing.tga\"))"), "[script] print: (null : 0x(nil))");
  EXPECT_EQ(p.Run("KV_Engine.GetTexture(3)"), "KV_Engine.GetTexture(strFileName): expects a string");
  // 64 MiB in all: one of 64 MiB does not fit beside the small one, a 16 MiB one still does.
  EXPECT_EQ(p.Run("print(KV_Engine.GetTexture(\"big.tga\") == null)"), "[script] print: true");
  // Taken after the first refusal, so the check below covers only the second request, whose other
  // spelling must meet the remembered refusal.
  const int loads = p.world.loads;
  EXPECT_EQ(p.Run("print(KV_Engine.GetTexture(\"Big.TGA\") == null)"), "[script] print: true");
  EXPECT_EQ(p.world.loads, loads) << "a refused picture is not decoded again";
  EXPECT_EQ(p.Run("print(KV_Engine.GetTexture(\"wide.tga\").GetWidth())"), "[script] print: 4096");
  // The sign and the wide picture hold two places, t0 to t253 fill the other 254, and t254 is
  // refused. Missing and refused names therefore use up no place.
  EXPECT_EQ(p.Run("for (local i = 0; i < 300; ++i) if (KV_Engine.GetTexture(\"t\" + i) == null) { print(i); "
                  "break; }"),
            "[script] print: 254")
      << "256 textures a VM";
  EXPECT_EQ(dvh_script_vm_texture_count(p.vm->vm), 256u);
  dvh_draw_texture_t out;
  ASSERT_TRUE(dvh_script_vm_texture(p.vm->vm, 1, &out));
  EXPECT_EQ(out.width, 4);
  EXPECT_EQ(out.pixels[7], 0x5A);
  // Still answered with the table full, because t0 is already loaded.
  EXPECT_EQ(p.Run("::kept <- KV_Engine.GetTexture(\"t0\")"), "");
  // The script value survives the change of world in the root table, but the texture behind it
  // must be refused from then on.
  dvh_script_vm_set_world(p.vm->vm, 2, 1);
  EXPECT_EQ(p.Run("::kept.GetWidth()"), "GetWidth: the texture belongs to a world that is gone");
  EXPECT_EQ(p.Run("KV_Engine.Image.GetHeight.call(GameScript())"),
            "GetHeight: not a texture of KV_Engine.GetTexture");
  dvh_script_vm_set_world(p.vm->vm, 2, 0);
  EXPECT_EQ(p.Run("KV_Engine.GetTexture(\"t0\")"), "KV_Engine.GetTexture: the world is not loaded");
}

TEST(ScriptDraw, DrawTextureChecksInOrder) {
  Painter p;
  ASSERT_EQ(p.Run("::t <- KV_Engine.GetTexture(\"Art\\\\Sign.TGA\")"), "");
  // Most refused calls differ from a valid one in a single point; in the last case it is the
  // number of draws that fails. A source width of 0 raises no error, so the script goes on to its
  // print.
  struct Case {
    const char *call;
    const char *answer;
    bool painting;
  } cases[] = {
      {"KV_Engine.DrawTexture(t, 0, 0, 4, 2, 0, 0, 4, 2, 0, 0)", "KV_Engine.DrawTexture: only in OnPaintHW3D",
       false},
      {"KV_Engine.DrawTexture(t, 0, 0, 4, 2, 0, 0, 4, 2, 0)",
       "KV_Engine.DrawTexture(texture, iSrcX, iSrcY, iSrcW, iSrcH, iDstX, iDstY, iDstW, iDstH, argb, "
       "iBlendMode): "
       "expects 11 arguments",
       true},
      {"KV_Engine.DrawTexture(3, 0, 0, 4, 2, 0, 0, 4, 2, 0, 0)",
       "DrawTexture: not a texture of KV_Engine.GetTexture", true},
      {"KV_Engine.DrawTexture(t, 0, \"0\", 4, 2, 0, 0, 4, 2, 0, 0)",
       "KV_Engine.DrawTexture: a rectangle of numbers", true},
      {"KV_Engine.DrawTexture(t, 0, 0, 4, 2, 0, 0, 4, 2, 0, 3)",
       "KV_Engine.DrawTexture: an ARGB int and a blend mode 0, 1 or 2", true},
      {"KV_Engine.DrawTexture(t, 0, 0, 4, 2, 0, 0, 4, 2, 0, -1)",
       "KV_Engine.DrawTexture: an ARGB int and a blend mode 0, 1 or 2", true},
      {"KV_Engine.DrawTexture(t, 0, 0, 0, 2, 0, 0, 4, 2, 0, 0); print(\"none\")", "[script] print: none",
       true},
      {"for (local i = 0; i < 4097; ++i) KV_Engine.DrawTexture(t, 0, 0, 4, 2, 0, 0, 4, 2, 0, 0)",
       "KV_Engine.DrawTexture: more than 4096 draws in a frame", true},
  };
  for (const Case &c : cases) EXPECT_EQ(p.Run(c.call, c.painting), c.answer) << c.call;
  // Left by the last case, so that one must stay last: 4097 draws were tried and the list kept
  // 4096, still readable after the frame closed.
  EXPECT_EQ(dvh_script_vm_draw_list(p.vm->vm).size(), 4096u);
  // The blend of 1.5 is cut to 1, while the source corner keeps its fraction.
  EXPECT_EQ(p.Run("KV_Engine.DrawTexture(t, 0.5, 0, 4, 2, 10, 20, 40, 20, 0x80FF0000, 1.5)", true), "");
  ASSERT_EQ(dvh_script_vm_draw_list(p.vm->vm).size(), 1u) << "the next frame starts from 0";
  const dvh_draw_cmd_t draw = dvh_script_vm_draw_list(p.vm->vm)[0];
  EXPECT_EQ(draw.texture, 1u);
  EXPECT_EQ(draw.source_x, 0.5f);
  EXPECT_EQ(draw.width, 40.0f);
  EXPECT_EQ(draw.colour, 0x80FF0000u);
  EXPECT_EQ(draw.blend, 1);
  // Owners lie beside the draw list: entry 0 is the script that made draw 0.
  EXPECT_EQ(p.vm->vm->draw_owners[0], p.handle);
}

TEST(ScriptDraw, ColoursAndScreen) {
  Painter p;
  // Colours are 0xAARRGGBB and rgb sets alpha to 255, so (255, 128, 0) is 0xFFFF8000. Channels are
  // clamped and fractions cut: (300, -5, 12.9) gives 255, 0, 12. The float forms scale by 255 and
  // round, so 0.5 becomes 128; NaN becomes 0.
  struct Case {
    const char *call;
    const char *answer;
  } cases[] = {
      {"print(KV_Engine.rgb(255, 128, 0))", "[script] print: 4294934528"},
      {"print(KV_Engine.rgba(255, 0, 0, 0))", "[script] print: 16711680"},
      {"print(KV_Engine.rgb(300, -5, 12.9))", "[script] print: 4294901772"},
      {"print(KV_Engine.frgb(1, 0.5, 0))", "[script] print: 4294934528"},
      {"print(KV_Engine.frgba(0.5, 0.5, 0.5, 0.5))", "[script] print: 2155905152"},
      {"print(KV_Engine.frgb(0.0 / 0.0, 2, 0))", "[script] print: 4278255360"},
      {"KV_Engine.rgb(1, 2)", "KV_Engine.rgb(r, g, b): expects three ints"},
      {"KV_Engine.rgb(1, 2, 3, 4)", "KV_Engine.rgb(r, g, b): expects three ints"},
      {"KV_Engine.rgba(1, 2, \"3\")", "KV_Engine.rgba(r, g, b, a): expects three or four ints"},
      {"KV_Engine.frgb(1, 2)", "KV_Engine.frgb(fr, fg, fb): expects three numbers"},
      {"KV_Engine.frgba(1, 2, 3, 4, 5)", "KV_Engine.frgba(fr, fg, fb, fa): expects three or four numbers"},
      {"print(KV_Engine.GetScreenWidth() + \"x\" + KV_Engine.GetScreenHeight())", "[script] print: 640x480"},
  };
  for (const Case &c : cases) EXPECT_EQ(p.Run(c.call), c.answer) << c.call;
  p.world.screen = false;
  EXPECT_EQ(p.Run("KV_Engine.GetScreenHeight()"), "KV_Engine.GetScreenHeight: no screen");
}

TEST(ScriptDraw, TextsGoToTheEngineWithinTheirLimits) {
  Painter p;
  g_shown.clear();
  // 1023 bytes is the longest text allowed; the case that appends one more letter reaches 1024 and
  // is refused.
  const std::string long_text = "\"" + std::string(1023, 'a') + "\"";
  const struct {
    std::string call, answer;
  } cases[] = {
      {"print(KV_Engine.u4DisplayFormattedString(\"hi\", 2.5, 0xFFFF, KV_Engine.rgb(1, 2, 3)))",
       "[script] print: 41"},
      {"print(KV_Engine.u4DisplayFormattedString(\"again\", 1, 1, 0, 41, 3))", "[script] print: 42"},
      {"print(KV_Engine.u4DisplayFormattedString(" + long_text + ", 1, 0, 0))", "[script] print: 43"},
      {"KV_Engine.u4DisplayFormattedString(" + long_text + " + \"b\", 1, 0, 0)",
       "u4DisplayFormattedString: a text of 1024 bytes or more"},
      {"KV_Engine.u4DisplayFormattedString(\"x\", -1, 0, 0)",
       "u4DisplayFormattedString: a time that is not a number of seconds from 0"},
      {"KV_Engine.u4DisplayFormattedString(\"x\", 1, 0)",
       "KV_Engine.u4DisplayFormattedString(str_text, f_time, i_fmt_flags, rgb_color, handle_prev, "
       "ETextType): expects a "
       "string, a number and ints"},
      {"KV_Engine.u4DisplayFormattedString(\"x\", 1, 0, \"red\")",
       "KV_Engine.u4DisplayFormattedString(str_text, f_time, i_fmt_flags, rgb_color, handle_prev, "
       "ETextType): expects a "
       "string, a number and ints"},
      {"print(KV_Engine.u4FindSequenceEnd(2))", "[script] print: 1002"},
      {"KV_Engine.u4FindSequenceEnd(\"2\")",
       "KV_Engine.u4FindSequenceEnd(ETextType): expects an ETextType value"},
  };
  for (const auto &c : cases) EXPECT_EQ(p.Run(c.call), c.answer) << c.call.substr(0, 80);
  // Only the three accepted texts got to the engine; the refusals came before the callback.
  ASSERT_EQ(g_shown.size(), 3u);
  EXPECT_EQ(g_shown[0].text, "hi");
  // 0xFFFF was passed; 0x21F is 1 + 2 + 4 + 8 + 16 + 512, the TEXT_FORMAT values together.
  EXPECT_EQ(g_shown[0].format, 0x21Fu) << "only the format bits";
  EXPECT_EQ(g_shown[0].colour, 0x010203u) << "no alpha";
  EXPECT_EQ(g_shown[0].type, 1u) << "ettUNKNOWN by default";
  EXPECT_EQ(g_shown[0].seconds, 2.5f);
  EXPECT_EQ(g_shown[1].previous, 41u);
  EXPECT_EQ(g_shown[1].type, 3u);
  // The world number stays the same, so it is the loaded flag alone that makes the two calls fail.
  dvh_script_vm_set_world(p.vm->vm, 1, 0);
  EXPECT_EQ(p.Run("KV_Engine.u4FindSequenceEnd(1)"), "u4FindSequenceEnd: the world is not loaded");
  EXPECT_EQ(p.Run("KV_Engine.u4DisplayFormattedString(\"x\", 1, 0, 0)"),
            "u4DisplayFormattedString: the world is not loaded");
}

}  // namespace
