// The level guide builder: reads the world's objects once, tells them apart by name and class,
// and runs the map pass, the landmarks, the vehicles and the objectives in that order.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "level_guide_internal.h"

namespace dvh::guide {

namespace {

// The case-blind patterns, each a list of words of letters only, all in one automaton over the
// letters folded to lower case: a name is read once, in a step a byte, whichever patterns are
// asked. A search through std::regex took microseconds a pattern and block, most of a large
// world's guide. Case folds as in the classic locale: only A to Z.
constexpr const char *kWords[] = {
    "rock|boulder|cliff|canyon|island|ridge|mound|hill|mntn|mtn|swamp",
    "road|street|path",
    "smmtcon|walkway|prkng|plza|porch|slab|pndwall|wallbase|compflr|hackflr|loshack|biolb|secgate|bnkr|flr",
    "gate",
    "wall|fence|barrier|wwy|walkway|bridge|pier|dock|ramp",
    "invis|physics|bbox|box",
};
static_assert(std::size(kWords) == std::size_t(NamePattern::Count));

constexpr int kLetters = 27;  // 0 for any byte that is not a letter, 1 to 26 for a to z

constexpr std::array<std::uint8_t, 256> kLetterOf = [] {
  std::array<std::uint8_t, 256> t = {};
  for (int c = 'a'; c <= 'z'; ++c) t[std::size_t(c)] = t[std::size_t(c - 'a' + 'A')] = std::uint8_t(c - 'a' + 1);
  return t;
}();

// A table, not two range tests: every byte of every name goes through it.
int LetterOf(unsigned char c) { return kLetterOf[c]; }

class NameAutomaton {
 public:
  NameAutomaton() {
    Add();
    for (std::size_t p = 0; p < std::size(kWords); ++p) {
      std::string_view list = kWords[p];
      while (!list.empty()) {
        const std::size_t bar = std::min(list.find('|'), list.size());
        std::uint32_t state = 0;
        for (char c : list.substr(0, bar)) {
          const std::size_t step = state * kLetters + LetterOf(static_cast<unsigned char>(c));
          if (next_[step] == 0) {
            const std::uint32_t child = Add();
            next_[step] = child;
          }
          state = next_[step];
        }
        found_[state] |= 1u << p;
        list.remove_prefix(std::min(bar + 1, list.size()));
      }
    }
    // Breadth first, each state's missing steps taken from its longest proper suffix's, and its
    // patterns joined with the suffix's: the trie becomes a whole automaton.
    std::vector<std::uint32_t> suffix(found_.size(), 0), queue;
    for (int l = 1; l < kLetters; ++l)
      if (next_[l] != 0) queue.push_back(next_[l]);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t state = queue[head];
      found_[state] |= found_[suffix[state]];
      for (int l = 1; l < kLetters; ++l) {
        std::uint32_t &child = next_[state * kLetters + l];
        const std::uint32_t fallback = next_[suffix[state] * kLetters + l];
        if (child == 0) {
          child = fallback;
        } else {
          suffix[child] = fallback;
          queue.push_back(child);
        }
      }
    }
  }

  std::uint32_t Patterns(std::string_view text) const {
    std::uint32_t state = 0, found = 0;
    for (char c : text) {
      state = next_[state * kLetters + LetterOf(static_cast<unsigned char>(c))];
      found |= found_[state];
    }
    return found;
  }

 private:
  std::uint32_t Add() {
    next_.resize(next_.size() + kLetters, 0);
    found_.push_back(0);
    return std::uint32_t(found_.size() - 1);
  }

  std::vector<std::uint32_t> next_;   // state * kLetters + letter; a step on no letter goes to 0
  std::vector<std::uint32_t> found_;  // the patterns of the words that end at the state
};

const NameAutomaton &Automaton() {
  static const NameAutomaton automaton;
  return automaton;
}

// The first bytes are compared before the call of memcmp, which costs more than most names' test.
[[gnu::always_inline]] inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return prefix.empty() || (!text.empty() && text[0] == prefix[0] && text.substr(0, prefix.size()) == prefix);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// What follows a vehicle body's kind: digits, a dash, at least one digit, and nothing else.
bool IsBodyNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == text.size() || text[i] != '-') return false;
  ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!IsDigit(text[i])) return false;
  return true;
}

// The kinds of vehicle body a name may start with after its "P".
constexpr std::string_view kVehicleBodies[] = {
    "HJeepCrshed",   "HJeepCrshSuvy",     "HunterJeep",       "HunterJeepCrashed", "HunterJeepSuvy",
    "HjeepOpenBody", "HjeepOpenBodyHack", "HjeepSLDseatBody", "truckBody",         "MercedesUnimoBody"};

// Names that are never part of a playable level.
constexpr std::string_view kNotLevel[] = {"BackDrop", "Ocean",    "TrnObj_Ocean", "TOcean",
                                          "AIBox",    "AIShore",  "AIConcPier",   "Trig_",
                                          "Trig",     "Teleport", "Occlusion"};
constexpr std::string_view kHelpers[] = {"CBackdrop",
                                         "CSky",
                                         "CEntityWater",
                                         "CParticles",
                                         "CWaterDisturbance",
                                         "CMagnet",
                                         "CMuzzleFlash",
                                         "CAnimal",
                                         "CGun",
                                         "CLightDirectional",
                                         "CStartTrigger",
                                         "CLocationTrigger",
                                         "CObjectTrigger",
                                         "CCreatureTrigger",
                                         "CCollisionTrigger",
                                         "CSequenceTrigger",
                                         "CVariableTrigger",
                                         "CTimerTrigger",
                                         "CBooleanTrigger",
                                         "TerrainPlacement",
                                         "Player",
                                         "Player Settings",
                                         "AI Command"};

bool IsWhole(const dvh_groff_value_t &v) { return v.type >= 1 && v.type <= 3; }

std::string TextOf(const dvh_groff_value_t &v) { return v.type == 5 && v.text ? std::string(v.text) : std::string(); }

// The first bytes of kNotLevel's prefixes and, for each length, which of kHelpers' names have it
// (a bit each): most objects are told from all of them by one test of each, and a class is
// compared only with the helpers of its length, where the lists were compared for every object.
struct LandTests {
  std::array<bool, 256> prefix_start = {};
  std::array<std::uint32_t, 64> helpers_of_length = {};
};
static_assert(std::size(kHelpers) <= 32);

constexpr LandTests kLandTests = [] {
  LandTests t;
  for (std::string_view prefix : kNotLevel) t.prefix_start[static_cast<unsigned char>(prefix[0])] = true;
  for (std::size_t i = 0; i < std::size(kHelpers); ++i) t.helpers_of_length[kHelpers[i].size()] |= 1u << i;
  return t;
}();

}  // namespace

std::uint32_t PatternsIn(std::string_view text) {
  return Automaton().Patterns(text);
}

bool Found(NamePattern pattern, std::string_view text) {
  return (PatternsIn(text) >> static_cast<int>(pattern) & 1) != 0;
}

bool Has(std::string_view text, std::string_view word) {
  // As std::search with the folding compare finds it (an empty word is in any text but an empty
  // one), by first bytes: the search's calls were most of a short name's test.
  if (word.empty()) return !text.empty();
  const auto folded = [](char a) { return a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a; };
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (folded(text[at]) != word[0]) continue;
    std::size_t i = 1;
    while (i < word.size() && folded(text[at + i]) == word[i]) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

bool IsLand(const Object &o) {
  if (o.name.empty()) return false;
  if (kLandTests.prefix_start[static_cast<unsigned char>(o.name[0])])
    for (std::string_view prefix : kNotLevel)
      if (StartsWith(o.name, prefix)) return false;
  if (o.class_name.size() < kLandTests.helpers_of_length.size())
    for (std::uint32_t left = kLandTests.helpers_of_length[o.class_name.size()]; left != 0; left &= left - 1)
      if (o.class_name == kHelpers[std::countr_zero(left)]) return false;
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
    // Its name's first bytes without its length, which was a pass over every property's name.
    if (v.name && std::strncmp(v.name, "Anim", 4) == 0 && v.type == 5 && Has(TextOf(v), "ocean")) return true;
  return false;
}

bool IsNoEntryName(std::string_view name) {
  const std::string_view rest = StartsWith(name, "F") ? name.substr(1) : name;
  return rest.size() >= 3 && StartsWith(rest, "No") && rest[2] >= 'A' && rest[2] <= 'Z';
}

bool IsHelperName(std::string_view name) {
  return Found(NamePattern::Helper, name) || IsNoEntryName(name);
}

std::int32_t VehicleKindOf(std::string_view name) {
  if (!StartsWith(name, "P")) return -1;
  const std::string_view rest = name.substr(1);
  const auto is_body = [&](std::string_view kind) {
    return StartsWith(rest, kind) && IsBodyNumber(rest.substr(kind.size()));
  };
  if (std::none_of(std::begin(kVehicleBodies), std::end(kVehicleBodies), is_body)) return -1;
  const auto holds = [&](std::string_view word) { return name.find(word) != std::string::npos; };
  if (holds("truckBody") || holds("MercedesUnimoBody")) return 2;
  return holds("CrshSuvy") || holds("JeepSuvy") || holds("JeepCrshed") ? 1 : 0;
}

std::vector<Object> ReadObjects(const dvh_groff *world) {
  std::vector<Object> objects;
  const std::uint32_t count = std::min<std::uint32_t>(dvh_groff_object_count(world), INT32_MAX);
  objects.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    dvh_groff_object_t d;
    dvh_groff_object(world, i, &d);
    Object &o = objects.emplace_back();
    o.index = std::int32_t(i);
    o.name = d.name ? std::string_view(d.name) : std::string_view();
    o.class_name = d.class_name ? std::string_view(d.class_name) : std::string_view();
    o.has_properties = d.has_table != 0;
    o.properties = d.table;
    o.position = {Rounded(d.x, 4), Rounded(d.y, 4), Rounded(d.z, 4)};
    o.angles = {Rounded(d.rx, 6), Rounded(d.ry, 6), Rounded(d.rz, 6)};
    o.scale = Rounded(d.scale, 6);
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
    const std::string_view c = o.class_name;
    if (o.name.empty() || c.size() < 7 || c.compare(c.size() - 7, 7, "Trigger") != 0) continue;
    for (const dvh_groff_value *action : EachAction(reader, o)) {
      dvh_groff_value_t type;
      if (!dvh_groff_value_named(reader.world, action, "ActionType", &type) || !IsWhole(type)) continue;
      if (type.integer == 16 || type.integer == 31) {
        exits.insert(std::string(o.name));
      } else if (type.integer == 28) {
        dvh_groff_value_t hint;
        if (dvh_groff_value_named(reader.world, action, "HintID", &hint) && IsWhole(hint) && hint.integer >= 0)
          hints[hint.integer].insert(std::string(o.name));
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
