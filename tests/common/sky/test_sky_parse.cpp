// The sky file reader: a table of files and what each must leave in the record.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>

#include "dvh_alloc.h"
#include "dvh_sky.h"

namespace {

// Runs the sky file reader over small texts and checks the record it fills. Each table case pairs
// a text with the expected return value and a check on the record, and one test walks them all
// through parse. The separate tests cover what the table does not: length limits, type names
// outside the range, and a refused allocation. The return value is 1 when at least one layer is
// kept and 0 otherwise, even if the sky section held values.
struct Case {
  const char *name;
  const char *text;
  int result;
  std::function<void(const dvh_sky_t &)> check;
};

dvh_sky_t parse(const std::string &text, int *result = nullptr) {
  dvh_sky_t sky;
  // The fill is a non-zero pattern, so a field the reader forgets shows up as garbage instead of
  // passing as zero.
  std::memset(&sky, 0x5A, sizeof sky);  // the reader clears everything itself
  int r = dvh_sky_parse(text.data(), text.size(), &sky);
  if (result) *result = r;
  return sky;
}

const Case kCases[] = {
    {"only a sky section keeps its fog values but no layer", "[Sky]\nFogNear=0.25\nFogFar=0.75\nHeight=-3\n",
     0,
     [](const dvh_sky_t &s) {
       EXPECT_EQ(s.count, 0);
       EXPECT_EQ(s.fog_near_given, 1);
       EXPECT_FLOAT_EQ(s.fog_near, 0.25f);
       EXPECT_FLOAT_EQ(s.fog_far, 0.75f);
       EXPECT_EQ(s.height_given, 1);
       // The negative height ends at 0, yet height_given stays 1: the flag records that the key
       // was read, not that its value was kept.
       EXPECT_EQ(s.height, 0.0f);
     }},
    {"bad sky numbers fall back", "[SKY]\nFogNear=7\nFogFar=x\nHeight=nan\n", 0,
     [](const dvh_sky_t &s) {
       EXPECT_EQ(s.fog_near, 1.0f);
       EXPECT_EQ(s.fog_far, 1.0f);
       EXPECT_EQ(s.height, 0.0f);
     }},
    {"layers 13, 0, none and 2b open ignored sections",
     "[Layer 13]\nType=DOME\n[Layer 0]\nType=DOME\n[Layer]\nType=DOME\n[Layer 2b]\nType=DOME\n[Layer "
     "-1]\nType=DOME\n",
     0, [](const dvh_sky_t &s) { EXPECT_EQ(s.count, 0); }},
    {"two headers for layer 2 feed one layer",
     "[LAYER2]\nType=BODY\n[layer 2]\nTexture=sun.dds\n[ Layer +2 ]\nAzimuth=12\n", 1,
     [](const dvh_sky_t &s) {
       // The three header spellings, with no space, lower case, and a plus sign with padding, all
       // add their keys to the same layer.
       ASSERT_EQ(s.count, 1);
       EXPECT_EQ(s.layers[0].number, 2);
       EXPECT_EQ(s.layers[0].type, DVH_SKY_BODY);
       EXPECT_STREQ(s.layers[0].texture, "sun.dds");
       EXPECT_EQ(s.layers[0].azimuth, 12.0f);
       EXPECT_EQ(s.layers[0].uv_scroll_speed, 0.0f);  // not a dome
     }},
    {"an unknown type word drops the layer", "[Layer 1]\nType=DOME\nType=CLOUDS\n[Layer 4]\ntype = strip\n",
     1,
     [](const dvh_sky_t &s) {
       // The valid Type=DOME before the unknown word does not save layer 1. Layer 4 also shows
       // that key and type word match in any case.
       ASSERT_EQ(s.count, 1);
       EXPECT_EQ(s.layers[0].number, 4);
       EXPECT_EQ(s.layers[0].type, DVH_SKY_STRIP);
     }},
    {"colour channels clamp and a word in place of a letter is ignored",
     "[Layer "
     "1]\nType=Dome\nColorTopR=300\nColorTopG=-5\nColorTopBlue=0\nColorTopb=51\nColorA=12abc\nColorR=oops\n",
     1,
     [](const dvh_sky_t &s) {
       const dvh_sky_layer_t &l = s.layers[0];
       EXPECT_EQ(l.colour_top[0], 1.0f);
       EXPECT_EQ(l.colour_top[1], 0.0f);
       // The lower-case ColorTopb=51 is taken as blue, 51 / 255 = 0.2, while ColorTopBlue=0 before
       // it is ignored.
       EXPECT_FLOAT_EQ(l.colour_top[2], 0.2f);
       EXPECT_EQ(l.colour_top[3], 1.0f);
       // The number is read up to the first character that does not fit, so 12abc counts as 12. A
       // value with no leading number, such as oops, leaves the default 1.
       EXPECT_FLOAT_EQ(l.colour[3], 12.0f / 255.0f);
       EXPECT_EQ(l.colour[0], 1.0f);
       EXPECT_EQ(l.uv_scroll_speed, 1.0f);  // a dome's default
       EXPECT_EQ(l.horizon2_given, 0);
     }},
    {"ColorHorizon2 copies the horizon colour as it stands",
     "[Layer 1]\nType=DOME\nColorHorizonG=128\nColorHorizon2R=0\n[Layer "
     "2]\nType=DOME\nColorHorizon2R=0\nColorHorizonG=128\n",
     1,
     [](const dvh_sky_t &s) {
       ASSERT_EQ(s.count, 2);
       const float *a = s.layers[0].colour_horizon2, *b = s.layers[1].colour_horizon2;
       EXPECT_EQ(s.layers[0].horizon2_given, 1);
       EXPECT_EQ(a[0], 0.0f);
       // The first ColorHorizon2 key copies the whole horizon colour, then sets its own channel.
       // Layer 1 had already read green 128, so the copy has it; layer 2 reads green afterwards,
       // so its copy keeps the default 1.
       EXPECT_FLOAT_EQ(a[1], 128.0f / 255.0f);
       EXPECT_EQ(a[2], 1.0f);
       EXPECT_EQ(a[3], 1.0f);
       EXPECT_EQ(b[0], 0.0f);
       EXPECT_EQ(b[1], 1.0f);
       EXPECT_FLOAT_EQ(s.layers[1].colour_horizon[1], 128.0f / 255.0f);
     }},
    {"numbers clamp to their ranges; bad ones keep the value",
     "[Layer "
     "1]\nType=DOME\nCurvature=2\nGradientCurve=0\nUVScale=3\nUVScale=junk\nTopFog=-1\nUVScrollSpeed=4e38\n",
     1,
     [](const dvh_sky_t &s) {
       const dvh_sky_layer_t &l = s.layers[0];
       EXPECT_EQ(l.curvature, 0.8f);
       EXPECT_EQ(l.gradient_curve, 0.01f);
       // The later UVScale=junk does not undo the 3 read before it.
       EXPECT_EQ(l.uv_scale, 3.0f);
       EXPECT_EQ(l.top_fog, 0.0f);
       // 4e38 is above the largest float, about 3.4e38.
       EXPECT_EQ(l.uv_scroll_speed, 1.0f);  // infinite: invalid, the default stays
       EXPECT_EQ(l.top_z, 10.0f);
       EXPECT_EQ(l.curvature, 0.8f);
     }},
    {"quoted texture keeps spaces and semicolons, unquoted ends at one",
     "[Layer 1]\nType=BODY\nTexture = \"my sun; big.dds\" trailing\n[Layer 2]\nType=STRIP\nTexture= "
     "hills.tga ; comment\r\n",
     1,
     [](const dvh_sky_t &s) {
       ASSERT_EQ(s.count, 2);
       EXPECT_STREQ(s.layers[0].texture, "my sun; big.dds");
       // The blank before the semicolon and the carriage return are not part of the name.
       EXPECT_STREQ(s.layers[1].texture, "hills.tga");
     }},
    {"Fogged 0 clears FogAsAlpha; bad Fogged means fogged",
     "[Layer 1]\nType=DOME\nFogged=0\nFogAsAlpha=1\n[Layer 2]\nType=DOME\nFogged=no\nFogAsAlpha=1\n", 1,
     [](const dvh_sky_t &s) {
       EXPECT_EQ(s.layers[0].fogged, 0);
       // FogAsAlpha=1 comes after Fogged=0 in the text and is still cleared, so the key order does
       // not matter here.
       EXPECT_EQ(s.layers[0].fog_as_alpha, 0);
       EXPECT_EQ(s.layers[1].fogged, 1);
       EXPECT_EQ(s.layers[1].fog_as_alpha, 1);
     }},
    {"layers 3 and 7 come out without a gap",
     "[Layer 7]\nType=METEORS\n[Layer 3]\nType=STARS\nBlendMode=2x_burn\nBlendMode=glow\n", 1,
     [](const dvh_sky_t &s) {
       ASSERT_EQ(s.count, 2);
       // Layers are ordered by number, not by their place in the text: 7 was written first and
       // comes out second.
       EXPECT_EQ(s.layers[0].number, 3);
       // The unknown word glow keeps the earlier blend mode, unlike an unknown Type, which drops
       // the layer.
       EXPECT_EQ(s.layers[0].blend, DVH_SKY_2X_BURN);
       EXPECT_EQ(s.layers[1].number, 7);
       EXPECT_EQ(s.layers[2].number, 0);  // the rest is cleared
     }},
    {"keys before a header, comments and ignored sections are skipped",
     "Type=DOME\n[Layer 1]\n; Type=BODY\n[Other]\nType=BODY\n[Layer 1]\n  \tType\t=\tdome  \nnothing here\n",
     1,
     [](const dvh_sky_t &s) {
       ASSERT_EQ(s.count, 1);
       // A second [Layer 1] header takes the layer up again after the ignored section, and tabs
       // and blanks around key and value are trimmed.
       EXPECT_EQ(s.layers[0].type, DVH_SKY_DOME);
       EXPECT_EQ(s.layers[0].blend, DVH_SKY_OPAQUE);
     }},
    {"the last line needs no line feed", "[Layer 5]\nType=BODY", 1,
     [](const dvh_sky_t &s) { EXPECT_EQ(s.layers[0].number, 5); }},
};

TEST(SkyParse, CasesTable) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    dvh_sky_t sky = parse(c.text, &result);
    EXPECT_EQ(result, c.result);
    // A failing ASSERT inside a check leaves only that lambda, so the remaining cases still run.
    c.check(sky);
  }
}

TEST(SkyParse, LongLinesAndTexturesAreCut) {
  std::string texture(400, 't');
  std::string text = "[Layer 1]\nType=BODY\nTexture=" + texture + "\n";
  dvh_sky_t sky = parse(text);
  // The line is 408 characters, below the line limit, so it is the texture field that cuts the
  // name: 259 characters and a terminator.
  EXPECT_EQ(std::strlen(sky.layers[0].texture), 259u);
  // Only 511 characters of a line are read: the digits past them never reach the value.
  std::string padded = "[Layer 1]\nType=DOME\nUVScale=" + std::string(502, '0') + "5" + "99\n";
  // UVScale= takes 8 characters, the zeros 502 and the 5 one more, 511 in all; reading on would
  // give 599. In the next text one more zero pushes the 7 to place 512.
  sky = parse(padded);
  EXPECT_EQ(sky.layers[0].uv_scale, 5.0f);
  std::string cut = "[Layer 1]\nType=DOME\nUVScale=" + std::string(503, '0') + "7\n";
  sky = parse(cut);
  EXPECT_EQ(sky.layers[0].uv_scale, 0.0f) << "the 512th character is not read";
}

TEST(SkyParse, TypeNames) {
  EXPECT_STREQ(dvh_sky_type_name(0), "DOME");
  EXPECT_STREQ(dvh_sky_type_name(4), "METEORS");
  // Numbers outside 0 to 4 give an empty string rather than a null pointer, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ(dvh_sky_type_name(5), "");
  EXPECT_STREQ(dvh_sky_type_name(-1), "");
}

TEST(SkyParse, WorkingMemoryRefusedLeavesAnEmptyRecord) {
  dvh_alloc_fail_at(1);
  int result = -1;
  dvh_sky_t sky = parse("[Layer 1]\nType=DOME\n", &result);
  // The refusal must be switched off before the last parse, which shows that the reader works
  // again.
  dvh_alloc_fail_at(0);
  EXPECT_EQ(result, 0);
  dvh_sky_t zero;
  // Cleared with memset because memcmp also compares padding bytes.
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&sky, &zero, sizeof sky), 0);
  EXPECT_EQ(parse("[Layer 1]\nType=DOME\n").count, 1);
}

}  // namespace
