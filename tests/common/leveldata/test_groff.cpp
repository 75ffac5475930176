/*
 * Opens level world files from a hand-typed hex text and from fixture files, then checks the
 * parsed fields, the report, the fault limits and the error texts. Bytes go through open_world
 * into a World, which closes itself; dvh_groff_describe then fills a report whose faults
 * find_fault looks up by code. Expected values come mostly from the fixture lines, so a changed
 * fixture file needs its line changed too. The opened world refers to the caller's bytes, which is
 * why the tests declare the bytes before the world and so destroy them after it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dvh_alloc.h"
#include "dvh_groff.h"
#include "dvh_groff_internal.h"
#include "leveldata_fixtures.h"

namespace {

// Lets unique_ptr close a world; the deleter does not run for a null pointer, so a refused open
// needs no special care.
struct WorldCloser {
  void operator()(dvh_groff *w) const { dvh_groff_close(w); }
};
using World = std::unique_ptr<dvh_groff, WorldCloser>;

World open_world(const Bytes &bytes, const char *name = "world.grf", std::string *error = nullptr) {
  // Starts as "unset" so that an open which never writes the text is noticed: success must leave
  // an empty text, not an untouched one.
  char text[128] = "unset";
  World w(dvh_groff_open(name, bytes.data(), bytes.size(), text, sizeof text));
  if (error) *error = text;
  return w;
}

// Gives the first fault with this code, or null. The pointer leads into the report and is good
// only as long as the report lives.
const dvh_groff_fault_t *find_fault(const dvh_groff_report_t &r, const std::string &code) {
  for (uint32_t i = 0; i < r.fault_count; ++i)
    if (code == r.faults[i].code) return &r.faults[i];
  return nullptr;
}

// Typed by hand: three sections (".header" with the mesh flag, an empty ".region", an empty value
// table). Each section entry carries a wrong id at +0, where a scene names its section.
const char *k_hand_world = R"(
  BE BA CE 0A  00 00 00 00  03 00 00 00  03 00 00 00   # magic, -, 3 sections, 3 symbols
  00 00 00 00  CA 00 00 00                             # -, symbol table at 202
  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
  # section table at 48: +0 a wrong id, +8 offset, +12 size, +28 the name's symbol id
  02 00 00 00 00 00 00 00  90 00 00 00  08 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  01 00 00 00
  03 00 00 00 00 00 00 00  98 00 00 00  08 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  02 00 00 00
  01 00 00 00 00 00 00 00  A0 00 00 00  2A 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  03 00 00 00
  00 00 00 00  00 00 00 80                             # 144 .header: mesh flag in bit 31 at +4
  00 00 00 00  03 00 00 00                             # 152 .region: 0 objects, values in symbol 3
  41 00 42 00  00 00 00 00 00 00 00 00 00 00 00 00 00  # 160 two texts, 13 bytes
  43 00  00 00 00 00                                   # a text, 0 names
  44 00  00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00   # a text, 13 bytes, 0 values
  # 202 symbols: id, length with the zero, 4 unread, name
  01 00 00 00  08 00 00 00  00 00 00 00  2E 68 65 61 64 65 72 00   # ".header"
  02 00 00 00  08 00 00 00  00 00 00 00  2E 72 65 67 69 6F 6E 00   # ".region"
  03 00 00 00  08 00 00 00  00 00 00 00  2E 76 61 6C 75 65 73 00   # ".values"
)";

TEST(WorldReader, HandFixture) {
  Bytes bytes = from_hex(k_hand_world);
  // The symbol table starts at 202 and holds three entries of 12 + 8 bytes, so 262 confirms that
  // the typed text lost or gained no byte.
  ASSERT_EQ(bytes.size(), 262u);
  std::string error;
  World w = open_world(bytes, "Levels\\hand.grf", &error);
  ASSERT_TRUE(w) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(w->mesh_flag, 1u);
  EXPECT_EQ(w->object_count, 0u);
  EXPECT_EQ(w->value_count, 0u);
  // Derived from the name given to open: the extension goes, "Map\" is put in front and a
  // backslash is added.
  EXPECT_STREQ(w->texture_folder, "Map\\Levels\\hand\\");
  ASSERT_NE(dvh::groff::section_named(w.get(), ".values"), nullptr);
  // Tells which id names a section. By the id at +28 ".values" is the third entry, at 0xA0 = 160;
  // by the wrong id at +0 it would be the second, at 152.
  EXPECT_EQ(dvh::groff::section_named(w.get(), ".values")->offset, 160u);
  // Spoils the magic number in the bytes the first world was opened from, so w must not be read
  // after this.
  bytes[0] ^= 1;
  EXPECT_FALSE(open_world(bytes, "hand.grf", &error));
  EXPECT_EQ(error, "not a world file");
}

TEST(WorldReader, ErrorTexts) {
  auto lines = fixture_lines("world_error");
  ASSERT_GE(lines.size(), 11u);
  for (const FixtureLine &f : lines) {
    std::string error;
    Bytes bytes = read_file(fixture_path(f.file));
    World w = open_world(bytes, f.file.c_str(), &error);
    EXPECT_FALSE(w) << f.file;
    EXPECT_EQ(error, f["error"]) << f.file;
  }
  Bytes empty;
  std::string error;
  // Covers a null name together with zero bytes; the refusal must still write its text.
  EXPECT_FALSE(open_world(empty, nullptr, &error));
  EXPECT_EQ(error, "not a world file");
}

TEST(WorldReader, BaseWorldIsDescribed) {
  for (const FixtureLine &f : fixture_lines("world")) {
    SCOPED_TRACE(f.file);
    Bytes bytes = read_file(fixture_path(f.file));
    std::string error;
    World w = open_world(bytes, f.file.c_str(), &error);
    ASSERT_TRUE(w) << error;
    auto r = std::make_unique<dvh_groff_report_t>();
    ASSERT_TRUE(dvh_groff_describe(w.get(), r.get()));
    EXPECT_EQ(r->objects, uint32_t(f.number("objects")));
    EXPECT_EQ(r->fault_count, uint32_t(f.number("faults"))) << (r->fault_count ? r->faults[0].code : "");
    // Lines without a "shapes" field have only their object and fault counts checked; the rest
    // needs the detailed fields and the known objects of the base world.
    if (f["shapes"].empty()) continue;
    EXPECT_STREQ(w->texture_folder, f["folder"].c_str());
    EXPECT_EQ(r->shapes, f.number("shapes")) << "a shape shared by two objects counts once";
    EXPECT_EQ(r->points, uint64_t(f.number("points")));
    EXPECT_EQ(r->polygons, uint64_t(f.number("polygons")));
    EXPECT_EQ(r->animals, f.number("animals"));
    EXPECT_EQ(r->triggers, f.number("triggers"));
    EXPECT_EQ(r->extra_dinosaurs, f.number("extra_dinosaurs"));
    EXPECT_EQ(r->terrain_placements, 1);
    EXPECT_STREQ(r->terrain_file, f["terrain"].c_str());
    std::string types;
    for (uint32_t i = 0; i < r->action_type_count; ++i)
      types += (i ? "," : "") + std::to_string(r->action_types[i].type);
    EXPECT_EQ(types, f["action_types"]);
    // Stops the test on a wrong count, because the next line reads entry 0; the picture and script
    // counts are guarded the same way.
    ASSERT_EQ(r->level_name_count, 1u);
    EXPECT_STREQ(r->level_names[0], f["levels"].c_str());
    ASSERT_EQ(r->map_picture_count, 1u);
    EXPECT_STREQ(r->map_pictures[0], f["maps"].c_str()) << "cut at the first double quote";
    ASSERT_EQ(r->script_count, uint32_t(f.number("scripts")));
    EXPECT_STREQ(r->scripts[0].script, "crate.nut");
    EXPECT_EQ(r->scripts[0].kind, 0u);
    EXPECT_STREQ(r->scripts[1].script, "action.nut");
    EXPECT_STREQ(r->scripts[1].object, "Timer");
    EXPECT_EQ(r->scripts[1].kind, 1u);

    // Diffuse 2 as an integer (Crate-01) hashes like the float 2.0 (Crate-02).
    using namespace dvh::groff;
    View a = object_at(w.get(), 0), b = object_at(w.get(), 1);
    const dvh_groff_section *material = material_of(w.get(), a);
    ASSERT_NE(material, nullptr);
    Texture ta{}, tb{};
    // The fourth argument picks a surface of the material. This object's material answers for 0
    // and 1 and refuses 2, so the return value is what ends a walk over surfaces.
    ASSERT_TRUE(surface_of(w.get(), a.table, material, 0, &ta));
    ASSERT_TRUE(surface_of(w.get(), b.table, material_of(w.get(), b), 0, &tb));
    EXPECT_EQ(ta.hash, tb.hash);
    EXPECT_EQ(ta.hash, std::stoul(f["hash_crate"], nullptr, 16));
    ASSERT_TRUE(surface_of(w.get(), a.table, material, 1, &ta));
    EXPECT_STREQ(ta.bump, "metal_b");
    EXPECT_EQ(ta.hash, std::stoul(f["hash_metal"], nullptr, 16));
    EXPECT_FALSE(surface_of(w.get(), a.table, material, 2, &ta));
    View rock = object_at(w.get(), 2);
    ASSERT_TRUE(surface_of(w.get(), rock.table, material_of(w.get(), rock), 0, &ta));
    EXPECT_EQ(ta.hash, std::stoul(f["hash_rock"], nullptr, 16));
    // The shapeless timer trigger keeps no shape.
    EXPECT_EQ(object_at(w.get(), 3).shape, nullptr);
  }
}

// When an id occurs twice the first entry wins, both for symbols in a file and for the id table
// beneath: 7 is inserted with 1 and then 2, and the lookup gives 1. An absent id gives k_none.
TEST(WorldReader, DuplicateIdsKeepTheFirst) {
  Bytes bytes = read_file(fixture_path("duplicate_symbol.grf"));
  World w = open_world(bytes);
  ASSERT_TRUE(w);
  uint32_t header_id = w->sections[0].name_id;
  EXPECT_STREQ(dvh::groff::symbol(w.get(), header_id), ".header");
  dvh_groff_ids ids{};
  ASSERT_TRUE(dvh::groff::ids_init(&ids, 3));
  // The mask is the slot count less one: three ids get 16 slots, and the last check shows nine ids
  // getting 32.
  EXPECT_EQ(ids.mask, 15u);
  dvh::groff::ids_insert(&ids, 7, 1);
  dvh::groff::ids_insert(&ids, 7, 2);
  EXPECT_EQ(dvh::groff::ids_find(&ids, 7), 1u);
  EXPECT_EQ(dvh::groff::ids_find(&ids, 8), dvh::groff::k_none);
  // ids_init allocates the slots and the table has no owner here, so the test releases them
  // itself.
  free(ids.slots);
  EXPECT_EQ(dvh::groff::ids_slots(9), 32u);
}

// Numbered names map to a base kind plus their two digits: Model00 is 26, so Model11 is 26 + 11 =
// 37, and SubMaterial99 is 38 + 99 = 137. Case and digit count must match exactly, and a number
// past its range gives 0 instead of running into the next group: Anim29 is 167 and AnimB00 is 168,
// yet Anim30 is 0.
TEST(WorldReader, PropertyKinds) {
  struct {
    const char *name;
    int kind;
  } cases[] = {{"Visible", 1},  {"FireExpression", 10}, {"Action07", 11},       {"A07", 12},
               {"Normals", 13}, {"ScriptAT", 25},       {"Model00", 26},        {"Model11", 37},
               {"Model12", 0},  {"SubMaterial00", 38},  {"SubMaterial99", 137}, {"SubMaterial7", 0},
               {"Anim29", 167}, {"Anim30", 0},          {"AnimB00", 168},       {"AnimB29", 197},
               {"AnimB30", 0},  {"visible", 0},         {"Action7", 0},         {"A071", 0},
               {"Diffuse", 4},  {"Class", 5},           {"Mesh", 19},           {"BoundVol", 21},
               {"", 0}};
  for (const auto &c : cases) EXPECT_EQ(dvh::groff::property_kind(c.name), c.kind) << c.name;
}

TEST(WorldChecks, LimitsAtTheBoundaryAndOnePast) {
  auto lines = fixture_lines("world_limit");
  ASSERT_EQ(lines.size(), 20u);
  for (const FixtureLine &f : lines) {
    SCOPED_TRACE(f.file);
    Bytes bytes = read_file(fixture_path(f.file));  // the world reads them in place
    World w = open_world(bytes);
    ASSERT_TRUE(w);
    auto r = std::make_unique<dvh_groff_report_t>();
    ASSERT_TRUE(dvh_groff_describe(w.get(), r.get()));
    const dvh_groff_fault_t *fault = find_fault(*r, f["code"]);
    // Fixtures with found 0 must not raise the fault named on their line; other faults are not
    // looked at here.
    if (f.number("found") == 0) {
      EXPECT_EQ(fault, nullptr);
      continue;
    }
    // Records a failure and goes on, so one missing fault neither hides the remaining fixtures nor
    // leads to a read through null.
    if (!fault) {
      ADD_FAILURE() << "no " << f["code"]
                    << (r->fault_count ? std::string(", first ") + r->faults[0].code : "");
      continue;
    }
    EXPECT_EQ(fault->value, uint32_t(f.number("value")));
    EXPECT_EQ(fault->limit, uint32_t(f.number("limit")));
    EXPECT_EQ(fault->count, 1);
  }
}

TEST(WorldReader, ObjectAccessors) {
  Bytes bytes = read_file(fixture_path("base.grf"));
  World w = open_world(bytes);
  ASSERT_TRUE(w);
  dvh_groff_object_t o;
  dvh_groff_object(w.get(), 0, &o);
  EXPECT_STREQ(o.name, "Crate-01");
  EXPECT_STREQ(o.class_name, "CObject");
  EXPECT_EQ(o.has_table, 1);
  EXPECT_DOUBLE_EQ(o.ry, 0.5);
  dvh_groff_value_t v;
  EXPECT_TRUE(dvh_groff_value_named(w.get(), o.table, "Diffuse", &v));
  EXPECT_EQ(v.type, 3);
  EXPECT_EQ(v.integer, 2);
  // Names are matched with regard to case, so "diffuse" does not find "Diffuse".
  EXPECT_FALSE(dvh_groff_value_named(w.get(), o.table, "diffuse", &v));
  EXPECT_TRUE(dvh_groff_value_at(w.get(), o.table, 1, &v));
  EXPECT_FALSE(dvh_groff_value_at(w.get(), o.table, 2, &v)) << "index equal to the member count";
  float *points = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(dvh_groff_object_points(w.get(), 0, &points, &count));
  EXPECT_EQ(count, 4u);
  // Points are packed three floats each, so index 3 is the first coordinate of the second point.
  EXPECT_FLOAT_EQ(points[3], 1.0f);
  // The array is a copy that belongs to the caller, to be released with free.
  free(points);
  EXPECT_FALSE(dvh_groff_object_points(w.get(), 4, &points, &count));
  // A refused call also clears the pointer, so the address freed above does not linger in it.
  EXPECT_EQ(points, nullptr);
  // Past the count: an empty object instead of a read past the table.
  for (uint32_t index : {w->object_count, w->object_count + 1, 0xFFFFFFFFu}) {
    dvh_groff_object(w.get(), index, &o);
    EXPECT_STREQ(o.name, "");
    EXPECT_STREQ(o.class_name, "");
    EXPECT_EQ(o.table, nullptr);
  }
}

// The points into a caller's room are the copy's points: for every object of every world that
// opens (plain shapes, meshes, wrapped outlines, none), and one index past the objects; a room
// one point short of the count is left as it was, a room of exactly the count filled.
TEST(WorldReader, PointsIntoTheCallersRoomAreTheCopysPoints) {
  std::vector<std::string> worlds;
  for (const auto &entry : std::filesystem::directory_iterator(DVH_LEVELDATA_FIXTURES))
    if (entry.path().extension() == ".grf") worlds.push_back(entry.path().filename().string());
  std::sort(worlds.begin(), worlds.end());
  int with_points = 0;
  for (const std::string &file : worlds) {
    if (file == "guide_limit.grf") continue;  // every object the same block: the others show more
    const Bytes bytes = read_file(fixture_path(file));
    World w = open_world(bytes);
    if (!w) continue;
    // The bound is inclusive on purpose: the last round asks for an index equal to the object
    // count, where both calls must agree that there is nothing.
    for (uint32_t i = 0; i <= dvh_groff_object_count(w.get()); ++i) {
      float *copy = nullptr;
      // count starts at 7, not 0, so a call that forgets to set it for an object without points
      // does not pass by luck.
      uint32_t copied = 0, count = 7;
      const int has = dvh_groff_object_points(w.get(), i, &copy, &copied);
      std::unique_ptr<float, decltype(&free)> hold(copy, free);
      // A null room of size 0 only asks for the count; the result must match that of the copying
      // call.
      ASSERT_EQ(dvh_groff_object_points_into(w.get(), i, nullptr, 0, &count), has) << file << " " << i;
      ASSERT_EQ(count, copied) << file << " " << i;
      if (!has) continue;
      ++with_points;
      const float sentinel = -12345.0f;
      // short_room really holds all the points, though the call is told one fewer. With 4 points
      // it has 12 floats and is announced as room for 3, so a write past the announced size lands
      // on sentinels and is seen.
      std::vector<float> short_room(3 * (copied - 1) + 3, sentinel), room(3 * copied, sentinel);
      // A room that is too small still returns 1 and reports the full count, so a caller has to
      // compare the count with its room before using the points.
      EXPECT_EQ(dvh_groff_object_points_into(w.get(), i, short_room.data(), copied - 1, &count), 1);
      EXPECT_EQ(count, copied);
      EXPECT_EQ(std::count(short_room.begin(), short_room.end(), sentinel), std::ptrdiff_t(short_room.size()))
          << file << " " << i << ": a room too small is not written";
      EXPECT_EQ(dvh_groff_object_points_into(w.get(), i, room.data(), copied, &count), 1);
      EXPECT_EQ(memcmp(room.data(), copy, 12 * size_t(copied)), 0) << file << " " << i;
    }
  }
  // Keeps the test from passing without comparing anything, as it would if no world were found or
  // opened.
  EXPECT_GT(with_points, 10) << "the worlds hold shapes with points";
}

TEST(WorldReader, EveryAllocationFailureRefuses) {
  Bytes bytes = read_file(fixture_path("base.grf"));
  int n = 1;
  // Moves the failure one allocation further each round until opening and describing both succeed,
  // so each earlier point of failure has been tried once.
  for (;; ++n) {
    dvh_alloc_fail_at(n);
    std::string error;
    World w = open_world(bytes, "base.grf", &error);
    auto r = std::make_unique<dvh_groff_report_t>();
    int described = w ? dvh_groff_describe(w.get(), r.get()) : 0;
    // Switched off before the checks, so that the test's own work and the closing of the world run
    // without a forced failure.
    dvh_alloc_fail_at(0);
    if (described) break;
    if (!w) {
      EXPECT_TRUE(error == "out of memory" || error.find("damaged") != std::string::npos)
          << n << ": " << error;
    }
    // Ends the test if success never comes; without it the loop would have no bound.
    ASSERT_LT(n, 100);
  }
  // One record and two tables for each of four kinds make 1 + 2 * 4 = 9 allocations, so success at
  // 9 or below would mean that a failed one went unnoticed.
  EXPECT_GT(n, 9) << "the record, two tables each for symbols, sections, names and values, then the walk";
}

}  // namespace
