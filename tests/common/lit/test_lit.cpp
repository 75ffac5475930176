// Bump lighting: combining lights, tangent frames, the cosine guards, the tangent-space light,
// the pixel formula, and a bump-lit quad rendered into the build folder for looking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dvh_lit.h"
#include "picture_png.h"

namespace {

dvh_lit_lights_t lights(float ambient, std::initializer_list<dvh_lit_light_t> list) {
  dvh_lit_lights_t l{};
  l.ambient = ambient;
  for (const dvh_lit_light_t &one : list) l.lights[l.count++] = one;
  return l;
}

TEST(LitCombine, OneAndTwoLights) {
  dvh_lit_sun_t sun;
  dvh_lit_lights_t one = lights(0.25f, {{{0, 0, 2}, 0.8f}});
  ASSERT_EQ(dvh_lit_combine(&one, &sun), 1);
  EXPECT_FLOAT_EQ(sun.strength, 0.6f);
  EXPECT_EQ(sun.ambient, 0.25f);
  EXPECT_EQ(sun.direction.z, 1.0f);

  dvh_lit_lights_t opposite = lights(0.25f, {{{1, 0, 0}, 0.5f}, {{-1, 0, 0}, 0.5f}});
  EXPECT_EQ(dvh_lit_combine(&opposite, &sun), 0);

  dvh_lit_lights_t equal = lights(0.2f, {{{0, 1, 0}, 0.5f}, {{0, 1, 0}, 0.5f}});
  ASSERT_EQ(dvh_lit_combine(&equal, &sun), 1);
  EXPECT_FLOAT_EQ(sun.strength, (1.0f - 0.2f) * 0.75f);
  EXPECT_FLOAT_EQ(sun.ambient, 0.2f);

  // Half-cancelling lights: what cancels becomes ambient.
  dvh_lit_lights_t crossed = lights(0.0f, {{{1, 0, 0}, 0.5f}, {{0, 1, 0}, 0.5f}});
  ASSERT_EQ(dvh_lit_combine(&crossed, &sun), 1);
  float f = std::sqrt(0.5f) * 0.75f;
  EXPECT_FLOAT_EQ(sun.strength, f);
  EXPECT_FLOAT_EQ(sun.ambient, 0.75f - f);

  dvh_lit_lights_t none = lights(0.5f, {});
  EXPECT_EQ(dvh_lit_combine(&none, &sun), 0);
}

TEST(LitFace, FrameWindingAndDegenerateUvs) {
  // A quad 10 units in front of the camera (z forward here), facing it.
  const dvh_lit_corner_t quad[4] = {
      {{-1, -1, 10}, 0, 0}, {{1, -1, 10}, 1, 0}, {{1, 1, 10}, 1, 1}, {{-1, 1, 10}, 0, 1}};
  dvh_lit_face_t a, b;
  ASSERT_EQ(dvh_lit_face(quad, 4, &a), 1);
  EXPECT_EQ(a.normal.z, -1.0f) << "the normal faces the camera";
  EXPECT_EQ(a.tangent.x, 1.0f);
  EXPECT_EQ(a.bitangent.y, 1.0f);
  const dvh_lit_corner_t reversed[4] = {quad[3], quad[2], quad[1], quad[0]};
  ASSERT_EQ(dvh_lit_face(reversed, 4, &b), 1);
  EXPECT_EQ(b.normal.z, -1.0f);

  dvh_lit_corner_t same[4];
  for (int i = 0; i < 4; ++i) same[i] = {quad[i].position, 0.5f, 0.5f};
  EXPECT_EQ(dvh_lit_face(same, 4, &a), 0);
  EXPECT_EQ(a.normal.z, 0.0f);
  EXPECT_EQ(dvh_lit_face(quad, 2, &a), 0);
}

TEST(LitCosine, Guards) {
  dvh_lit_params_t params{2.0f, 0.4995f, 0.2f, 100.0f};
  dvh_lit_material_t material{1.0f, 0.0f, 0.5f, 0.0f};
  dvh_lit_sun_t sun{0.6f, 0.25f, {0, 0, 1}};
  float c = dvh_lit_cosine(&params, &material, &sun, 60.0f);
  // x = 0.6 x 0.8 + 0.2 = 0.68; y = sqrt(0.68 / 0.4995); (y - 0.25) / 0.6.
  EXPECT_NEAR(
      c,
      (std::sqrt(0.68f / 0.4995f) - 0.25f) / 0.6f > 1.0f ? 1.0f : (std::sqrt(0.68f / 0.4995f) - 0.25f) / 0.6f,
      1e-6f);
  EXPECT_NEAR(dvh_lit_cosine(&params, &material, &sun, 10.0f), (std::sqrt(0.28f / 0.4995f) - 0.25f) / 0.6f,
              1e-6f);
  dvh_lit_material_t shiny = material;
  shiny.specular = 0.1f;
  EXPECT_EQ(dvh_lit_cosine(&params, &shiny, &sun, 60.0f), -1.0f);
  EXPECT_EQ(dvh_lit_cosine(&params, &material, &sun, 0.0f), -1.0f) << "at the floor";
  EXPECT_EQ(dvh_lit_cosine(&params, &material, &sun, 0.05f), -1.0f) << "within 0.001 of the floor";
  dvh_lit_params_t dim = params;
  dim.scale = 100.0f;
  EXPECT_EQ(dvh_lit_cosine(&dim, &material, &sun, 60.0f), -1.0f) << "cosine below 0.001";
}

TEST(LitTowards, TangentSpaceLight) {
  dvh_lit_face_t face{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  dvh_lit_sun_t sun{0.6f, 0.25f, {0.6f, 0.0f, -0.8f}};
  dvh_lit_vertex_t v{};
  dvh_lit_towards(&face, face.normal, &sun, &v, -1.0f);
  const float *f = dvh_lit_cfield(&v);
  // B = normal x T = (0, -1, 0), flipped because the face's own frame is left-handed.
  EXPECT_FLOAT_EQ(f[DVH_LIT_LIGHT_X], 0.6f);
  EXPECT_FLOAT_EQ(f[DVH_LIT_LIGHT_Y], 0.0f);
  EXPECT_FLOAT_EQ(f[DVH_LIT_LIGHT_Z], 0.8f);
  dvh_lit_towards(&face, face.normal, &sun, &v, 1.0f);
  EXPECT_EQ(f[DVH_LIT_LIGHT_X], 0.0f);
  EXPECT_EQ(f[DVH_LIT_LIGHT_Y], 0.0f);
  EXPECT_EQ(f[DVH_LIT_LIGHT_Z], 1.0f);
  dvh_lit_towards(&face, face.normal, &sun, &v, 0.6f);
  EXPECT_FLOAT_EQ(f[DVH_LIT_LIGHT_X], 0.8f);
  EXPECT_FLOAT_EQ(f[DVH_LIT_LIGHT_Z], 0.6f);
}

// Whole records four at a time, one face alone and two faces side by side, against the light
// one at a time and the lighting's values, bit for bit: random frames, normals and cosines, and the special
// cases (a normal along the tangent, a light along the normal, cosines at and below 0), for runs of 1 to 9
// vertices and either handedness.
TEST(LitTowards, RecordsFourAtATimeMatchOneAtATime) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-1.0f, 1.0f);
  auto unit = [&] {
    dvh_lit_vec_t v{any(rng), any(rng), any(rng)};
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return dvh_lit_vec_t{v.x / l, v.y / l, v.z / l};
  };
  const float special[] = {-1.0f, 0.0f, 1.0f, 0.5f, -0.0f};
  struct Round {
    dvh_lit_face_t face;
    dvh_lit_sun_t sun;
    std::vector<dvh_lit_normal_t> normals;
    dvh_lit_material_t material;
    dvh_lit_params_t params;
    std::vector<dvh_lit_vertex_t> one, many, paired;
  };
  std::vector<Round> rounds(201);  // an odd count: the batch below ends with a face alone
  auto same = [](const dvh_lit_vertex_t &a, const dvh_lit_vertex_t &b) {
    return !std::memcmp(&a, &b, sizeof a);
  };
  for (int round = 0; round < int(rounds.size()); ++round) {
    Round &r = rounds[round];
    r.face = {unit(), unit(), unit()};
    r.sun = {0.6f, 0.25f, round % 7 == 0 ? r.face.normal : unit()};
    const int n = 1 + round % 9;
    r.normals.resize(n);
    for (int i = 0; i < n; ++i) {
      r.normals[i].normal = (round + i) % 5 == 0   ? r.face.tangent
                            : (round + i) % 5 == 1 ? r.face.normal
                                                   : unit();
      r.normals[i].cosine = (round + i) % 3 ? special[(round + i) % 5] : any(rng);
    }
    r.material = {any(rng), round % 2 ? 0.0f : any(rng), any(rng), 0.0f};
    r.params = {any(rng), 0.4995f, any(rng), 100.0f};
    r.one.resize(n), r.many.resize(n), r.paired.resize(n);
    for (int i = 0; i < n; ++i) {
      dvh_lit_towards(&r.face, r.normals[i].normal, &r.sun, &r.one[i], r.normals[i].cosine);
      float *f = dvh_lit_field(&r.one[i]);
      f[DVH_LIT_STRENGTH] = r.sun.strength, f[DVH_LIT_AMBIENT] = r.sun.ambient;
      f[DVH_LIT_GAIN] = r.material.gain, f[DVH_LIT_SPECULAR] = r.material.specular;
      f[DVH_LIT_THRESHOLD] = r.material.threshold;
      f[DVH_LIT_EXPONENT] = r.params.exponent, f[DVH_LIT_FLOOR] = r.params.floor;
    }
    dvh_lit_vertices(&r.face, r.normals.data(), &r.sun, &r.material, &r.params, r.many.data(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(same(r.one[i], r.many[i])) << "round " << round << ", vertex " << i;
  }
  // The same records from one batch of every face, made two at a time.
  std::vector<dvh_lit_job_t> jobs;
  for (Round &r : rounds)
    jobs.push_back(
        {&r.face, r.normals.data(), &r.sun, &r.material, &r.params, r.paired.data(), int(r.normals.size())});
  dvh_lit_vertices_many(jobs.data(), int(jobs.size()));
  for (size_t round = 0; round < rounds.size(); ++round)
    for (size_t i = 0; i < rounds[round].one.size(); ++i)
      ASSERT_TRUE(same(rounds[round].one[i], rounds[round].paired[i]))
          << "round " << round << ", vertex " << i;
}

TEST(LitSpecular, BendsTowardsTheViewer) {
  dvh_lit_sun_t sun{0.6f, 0.25f, {1, 0, 0}};
  dvh_lit_material_t m{1.0f, 1.0f, 0.5f, 0.0f};
  dvh_lit_specular(&sun, &m, {0, 1, 0});
  // D = (1, 0, 0) + (0.7071, 0.7071, 0).
  EXPECT_NEAR(sun.direction.x, 0.9238795f, 1e-6f);
  EXPECT_NEAR(sun.direction.y, 0.3826834f, 1e-6f);
  dvh_lit_sun_t back{0.6f, 0.25f, {1, 0, 0}};
  dvh_lit_specular(&back, &m, {-1, 0, 0});
  EXPECT_EQ(back.direction.x, 1.0f) << "a zero half vector changes nothing";
}

void record(dvh_lit_vertex_t *v, dvh_lit_vec_t light, float strength, float gain, float specular,
            float threshold, float ambient, float exponent, float floor) {
  float *f = dvh_lit_field(v);
  const float values[DVH_LIT_FIELDS] = {light.x,  light.y,   light.z, strength, gain,
                                        specular, threshold, ambient, exponent, floor};
  std::memcpy(f, values, sizeof values);
}

TEST(LitPixel, Formula) {
  const float c0[3] = {0.1f, 0.2f, 0.3f}, c1[3] = {0.8f, 0.6f, 0.4f}, texel[3] = {0.5f, 1.0f, 0.25f};
  const float flat[4] = {0.5f, 0.5f, 1.0f, 0.0f};  // no highlight mask: b stays as lit
  dvh_lit_vertex_t v{};
  float out[3];
  // Light along the normal, b = 1.5 with a specular material: half of colour1 textured plus half
  // of colour1 untextured.
  record(&v, {0, 0, 2}, 1.0f, 1.5f, 0.5f, 2.0f, 0.0f, 1.0f, 0.0f);
  dvh_lit_pixel(&v, c0, c1, texel, flat, out);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], 0.5f * c1[i] * texel[i] + 0.5f * c1[i]) << i;
  // A plain material: q = pow(0.5, 2) = 0.25.
  record(&v, {0, 0, 1}, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.1f);
  dvh_lit_pixel(&v, c0, c1, texel, flat, out);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], ((c1[i] - c0[i]) * 0.25f + c0[i]) * texel[i]) << i;
  // Facing away: d = 0, the floor holds.
  const float away[4] = {0.5f, 0.5f, 0.0f, 0.0f};
  dvh_lit_pixel(&v, c0, c1, texel, away, out);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], ((c1[i] - c0[i]) * 0.1f + c0[i]) * texel[i]) << i;
}

TEST(LitDraw, SelectedRecordByVertexCount) {
  dvh_lit_record_t r{7, 4, 0x102030, 0x405060, nullptr};
  dvh_lit_set_draw(&r);
  EXPECT_EQ(dvh_lit_draw(4), &r);
  EXPECT_EQ(dvh_lit_draw(3), nullptr);
  dvh_lit_set_draw(nullptr);
  EXPECT_EQ(dvh_lit_draw(4), nullptr);
}

// A quad of raised round bumps, lit from the upper left, drawn pixel by pixel.
TEST(LitRender, BumpLitQuadIntoPng) {
  const int size = 256;
  const dvh_lit_corner_t quad[4] = {
      {{-1, -1, 3}, 0, 0}, {{1, -1, 3}, 1, 0}, {{1, 1, 3}, 1, 1}, {{-1, 1, 3}, 0, 1}};
  dvh_lit_face_t face;
  ASSERT_EQ(dvh_lit_face(quad, 4, &face), 1);
  dvh_lit_lights_t l = lights(0.15f, {{{-1, -1, -1}, 0.9f}});  // towards the upper left, before the quad
  dvh_lit_sun_t sun;
  ASSERT_EQ(dvh_lit_combine(&l, &sun), 1);
  dvh_lit_vertex_t v{};
  dvh_lit_towards(&face, face.normal, &sun, &v, -1.0f);
  float *f = dvh_lit_field(&v);
  f[DVH_LIT_STRENGTH] = sun.strength, f[DVH_LIT_AMBIENT] = sun.ambient, f[DVH_LIT_GAIN] = 1.0f;
  f[DVH_LIT_EXPONENT] = 1.0f, f[DVH_LIT_FLOOR] = 0.05f;
  const float c0[3] = {0, 0, 0}, c1[3] = {1, 1, 1}, texel[3] = {0.85f, 0.7f, 0.5f};
  std::vector<uint8_t> px(size * size * 4);
  float left = 0, right = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Bumps of radius 0.4 on a 4 x 4 grid; their normal in tangent space, x right, y down.
      float cu = std::fmod(x * 4.0f / size, 1.0f) - 0.5f, cv = std::fmod(y * 4.0f / size, 1.0f) - 0.5f;
      float r2 = (cu * cu + cv * cv) / 0.16f;
      float nx = 0, ny = 0, nz = 1;
      if (r2 < 1.0f) {
        float h = std::sqrt(1.0f - r2);
        nx = cu / 0.4f, ny = cv / 0.4f, nz = h;
      }
      const float sample[4] = {nx * 0.5f + 0.5f, ny * 0.5f + 0.5f, nz * 0.5f + 0.5f, 0.0f};
      float out[3];
      dvh_lit_pixel(&v, c0, c1, texel, sample, out);
      uint8_t *p = &px[(y * size + x) * 4];
      for (int c = 0; c < 3; ++c) p[2 - c] = uint8_t(std::fmin(out[c], 1.0f) * 255.0f + 0.5f);
      p[3] = 255;
      if (y == size / 8 && x == size / 8 - 12) left = out[0];
      if (y == size / 8 && x == size / 8 + 12) right = out[0];
    }
  EXPECT_GT(left, right) << "each bump's side towards the light is brighter";
  dvh_picture pic{};
  pic.width = pic.height = size, pic.levels = 1, pic.pixels = px.data(), pic.bytes = px.size();
  write_png(std::string(DVH_TEST_BINARY_DIR) + "/lit_quad.png", pic);
}

}  // namespace
