// The level guide builder: reads the world's objects once, tells them apart by name and class,
// and runs the map pass, the landmarks, the vehicles and the objectives in that order.
#include <algorithm>
#include <climits>
#include <cmath>
#include <locale>
#include <map>
#include <set>
#include <tuple>

#include "level_guide_internal.h"
#include "text_helpers.h"

namespace dvh::guide {

namespace {

// Patterns read the classic locale whatever the process has set, so a guide is the same on every
// machine.
std::regex Pattern(const char *text, std::regex::flag_type flags) {
  std::regex pattern;
  pattern.imbue(std::locale::classic());
  pattern.assign(text, flags);
  return pattern;
}

const std::regex kNatural =
    Pattern("rock|boulder|cliff|canyon|island|ridge|mound|hill|mntn|mtn|swamp", std::regex::icase);
const std::regex kRoadTerrain = Pattern("road|street|path", std::regex::icase);
const std::regex kBuiltTerrain = Pattern(
    "smmtcon|walkway|prkng|plza|porch|slab|pndwall|wallbase|compflr|hackflr|loshack|biolb|secgate|bnkr|flr",
    std::regex::icase);
const std::regex kGateName = Pattern("gate", std::regex::icase);
const std::regex kLinearName = Pattern("wall|fence|barrier|wwy|walkway|bridge|pier|dock|ramp", std::regex::icase);
const std::regex kVehicleBody = Pattern(
    "^P(HJeepCrsh(ed|Suvy)|HunterJeep(Crashed|Suvy)?|HjeepOpenBody(Hack)?|HjeepSLDseatBody|truckBody|"
    "MercedesUnimoBody)\\d*-\\d+$",
    std::regex::ECMAScript);
const std::regex kVehicleLarge = Pattern("truckBody|MercedesUnimoBody", std::regex::ECMAScript);
const std::regex kVehicleMedium = Pattern("CrshSuvy|JeepSuvy|JeepCrshed", std::regex::ECMAScript);

// Names that are never part of a playable level.
const char *const kNotLevel[] = {"BackDrop", "Ocean",    "TrnObj_Ocean", "TOcean",   "AIBox",    "AIShore",
                                 "AIConcPier", "Trig_", "Trig",        "Teleport", "Occlusion"};
const char *const kHelpers[] = {"CBackdrop",        "CSky",           "CEntityWater",     "CParticles",
                                "CWaterDisturbance", "CMagnet",        "CMuzzleFlash",     "CAnimal",
                                "CGun",             "CLightDirectional", "CStartTrigger",  "CLocationTrigger",
                                "CObjectTrigger",   "CCreatureTrigger", "CCollisionTrigger", "CSequenceTrigger",
                                "CVariableTrigger", "CTimerTrigger",  "CBooleanTrigger",  "TerrainPlacement",
                                "Player",           "Player Settings", "AI Command"};

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool IsWhole(const dvh_groff_value_t &v) { return v.type >= 1 && v.type <= 3; }

std::string TextOf(const dvh_groff_value_t &v) { return v.type == 5 && v.text ? std::string(v.text) : std::string(); }

}  // namespace

const std::regex &NaturalPattern() { return kNatural; }
const std::regex &RoadTerrainPattern() { return kRoadTerrain; }
const std::regex &BuiltTerrainPattern() { return kBuiltTerrain; }
const std::regex &GatePattern() { return kGateName; }
const std::regex &LinearPattern() { return kLinearName; }
const std::regex &VehicleBodyPattern() { return kVehicleBody; }
const std::regex &VehicleLargePattern() { return kVehicleLarge; }
const std::regex &VehicleMediumPattern() { return kVehicleMedium; }

const std::regex &HelperName() {
  static const std::regex pattern = Pattern("invis|physics|bbox|box", std::regex::icase);
  return pattern;
}

bool Found(const std::regex &pattern, const std::string &text) { return std::regex_search(text, pattern); }

bool Has(const std::string &text, const char *word) { return LowerAscii(text).find(word) != std::string::npos; }

bool IsLand(const Object &o) {
  if (o.name.empty()) return false;
  for (const char *prefix : kNotLevel)
    if (StartsWith(o.name, prefix)) return false;
  for (const char *helper : kHelpers)
    if (o.class_name == helper) return false;
  return true;
}

bool IsSeaTile(const Object &o) {
  return (o.class_name == "CTerrainObj" || o.class_name == "CInstance") && Has(o.name, "ocean") &&
         !Has(o.name, "sound");
}

bool IsWaterTerrain(const Reader &reader, const Object &o) {
  if (o.class_name != "CTerrainObj" || Has(o.name, "sound")) return false;
  dvh_groff_value_t v;
  dvh_groff_value_named(reader.world, o.properties, "SoundMaterial", &v);
  return Has(TextOf(v), "water");
}

bool IsWaterSurface(const Reader &reader, const Object &o) {
  if (o.class_name == "CEntityWater") return true;
  if (o.class_name != "CInstance") return false;
  dvh_groff_value_t v;
  for (std::uint32_t i = 0; dvh_groff_value_at(reader.world, o.properties, i, &v); ++i)
    if (v.name && StartsWith(v.name, "Anim") && v.type == 5 && Has(TextOf(v), "ocean")) return true;
  return false;
}

bool IsHelperName(const std::string &name) {
  static const std::regex no_entry = Pattern("^F?No[A-Z]", std::regex::ECMAScript);
  return Found(HelperName(), name) || Found(no_entry, name);
}

std::int32_t VehicleKindOf(const std::string &name) {
  if (!std::regex_match(name, kVehicleBody)) return -1;
  return Found(kVehicleLarge, name) ? 2 : Found(kVehicleMedium, name) ? 1 : 0;
}

std::vector<Object> ReadObjects(const dvh_groff *world) {
  std::vector<Object> objects;
  const std::uint32_t count = std::min<std::uint32_t>(dvh_groff_object_count(world), INT32_MAX);
  objects.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    dvh_groff_object_t d;
    dvh_groff_object(world, i, &d);
    Object o;
    o.index = std::int32_t(i);
    o.name = d.name ? d.name : "";
    o.class_name = d.class_name ? d.class_name : "";
    o.has_properties = d.has_table != 0;
    o.properties = d.table;
    o.position = {Rounded(d.x, 4), Rounded(d.y, 4), Rounded(d.z, 4)};
    o.angles = {Rounded(d.rx, 6), Rounded(d.ry, 6), Rounded(d.rz, 6)};
    o.scale = Rounded(d.scale, 6);
    objects.push_back(std::move(o));
  }
  return objects;
}

std::vector<GuideVehicle> BuildVehicles(const dvh_groff *world, const std::vector<Object> &objects) {
  std::vector<GuideVehicle> candidates;
  for (const Object &o : objects) {
    const std::int32_t kind = VehicleKindOf(o.name);
    if (kind < 0) continue;
    GuideVehicle v;
    const Shape shape = ShapeOf(world, o, true);
    double extent = 0;
    const Hull hull = shape.points.empty() ? Hull() : HullOf(shape.points, extent);
    if (!hull.empty()) {
      const Frame f = PieceFrame(OrientedRect(hull));
      v.x = f.cx;
      v.y = f.cy;
      v.dir_x = f.ax;
      v.dir_y = f.ay;
    } else {
      v.x = o.position.x;
      v.y = o.position.y;
      v.dir_x = std::cos(o.angles[2]);
      v.dir_y = std::sin(o.angles[2]);
    }
    v.kind = kind;
    candidates.push_back(v);
  }
  std::sort(candidates.begin(), candidates.end(), [](const GuideVehicle &a, const GuideVehicle &b) {
    const double ka[] = {a.x, a.y, a.dir_x, a.dir_y}, kb[] = {b.x, b.y, b.dir_x, b.dir_y};
    for (int i = 0; i < 4; ++i) {
      if (Before(ka[i], kb[i])) return true;
      if (Before(kb[i], ka[i])) return false;
    }
    return a.kind < b.kind;
  });
  std::vector<GuideVehicle> vehicles;
  for (GuideVehicle v : candidates) {
    v.x = Rounded(v.x, 1);
    v.y = Rounded(v.y, 1);
    v.dir_x = Rounded(v.dir_x, 3);
    v.dir_y = Rounded(v.dir_y, 3);
    bool near = false;
    for (const GuideVehicle &kept : vehicles) {
      const double d = std::hypot(v.x - kept.x, v.y - kept.y);
      if (std::isnan(d) || d < 3) {
        near = true;
        break;
      }
    }
    if (!near) vehicles.push_back(v);
  }
  return vehicles;
}

namespace {

// The actions of a trigger: its property groups "Action" + two digits in name order, or the
// trigger itself when it has none.
std::vector<const dvh_groff_value *> EachAction(const Reader &reader, const Object &trigger) {
  std::vector<std::pair<std::string, const dvh_groff_value *>> groups;
  dvh_groff_value_t v;
  for (std::uint32_t i = 0; dvh_groff_value_at(reader.world, trigger.properties, i, &v); ++i) {
    if (v.type != 6 || !v.name) continue;
    const std::string name = v.name;
    if (name.size() == 8 && StartsWith(name, "Action") && std::isdigit(static_cast<unsigned char>(name[6])) &&
        std::isdigit(static_cast<unsigned char>(name[7])))
      groups.emplace_back(name, v.table);
  }
  std::vector<const dvh_groff_value *> actions;
  if (groups.empty()) {
    actions.push_back(trigger.properties);
    return actions;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (const auto &g : groups) actions.push_back(g.second);
  return actions;
}

std::vector<std::string> FirstTwo(const std::set<std::string> &names) {
  std::vector<std::string> out;
  for (const std::string &n : names) {
    if (out.size() == 2) break;
    out.push_back(n);
  }
  return out;
}

}  // namespace

std::vector<GuideObjective> BuildObjectives(const Reader &reader, const std::vector<Object> &objects) {
  std::set<std::string> exits;
  std::map<std::int32_t, std::set<std::string>> hints;
  for (const Object &o : objects) {
    const std::string &c = o.class_name;
    if (o.name.empty() || c.size() < 7 || c.compare(c.size() - 7, 7, "Trigger") != 0) continue;
    for (const dvh_groff_value *action : EachAction(reader, o)) {
      dvh_groff_value_t type;
      if (!dvh_groff_value_named(reader.world, action, "ActionType", &type) || !IsWhole(type)) continue;
      if (type.integer == 16 || type.integer == 31) {
        exits.insert(o.name);
      } else if (type.integer == 28) {
        dvh_groff_value_t hint;
        if (dvh_groff_value_named(reader.world, action, "HintID", &hint) && IsWhole(hint) && hint.integer >= 0)
          hints[hint.integer].insert(o.name);
      }
    }
  }
  std::vector<GuideObjective> objectives;
  if (!hints.empty()) {
    for (auto it = hints.begin(); it != hints.end(); ++it) {
      auto next = std::next(it);
      objectives.push_back({it->first, FirstTwo(next != hints.end() ? next->second : exits)});
    }
  } else if (!exits.empty()) {
    objectives.push_back({-1, FirstTwo(exits)});
  }
  return objectives;
}

}  // namespace dvh::guide

namespace dvh {

namespace {

template <typename T>
std::uint64_t KeepWithinRecord(std::vector<T> &items) {
  if (items.size() <= kGuideMostItems) return 0;
  const std::uint64_t dropped = items.size() - kGuideMostItems;
  items.resize(kGuideMostItems);
  return dropped;
}

}  // namespace

LevelGuide BuildLevelGuide(const dvh_groff *world) {
  LevelGuide guide;
  const std::vector<guide::Object> objects = guide::ReadObjects(world);
  guide.object_count = std::int32_t(objects.size());
  const guide::Reader reader{world};
  guide::BuildMap(world, reader, objects, guide);
  guide.objectives = guide::BuildObjectives(reader, objects);
  // The record's reader refuses a record past its limits whole: keep within them.
  guide.runs_left_out = KeepWithinRecord(guide.runs);
  guide.landmarks_left_out = KeepWithinRecord(guide.landmarks);
  guide.vehicles_left_out = KeepWithinRecord(guide.vehicles);
  return guide;
}

}  // namespace dvh
