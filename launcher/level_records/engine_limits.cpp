/*
 * Weighs the named counts of a world against fixed tables. A count past a row's 1998 limit makes
 * the world need that row's host feature, and one past the port's limit is a code or an issue.
 * AddWorldIssues gathers everything there is to say about one world and calls RequiredByWorld
 * itself to find needed features that cannot be played.
 */
#include "engine_limits.h"

#include "dvh_level_vocab.h"

namespace dvh {

namespace {

std::string Decimal(std::uint64_t value) {
  return std::to_string(value);
}

// The named counts whose presence needs a host feature, in the order they are listed.
struct CountFeature {
  // A name in WorldFacts; any count other than 0 calls for the feature.
  const char *count;
  const char *feature;
};
constexpr CountFeature kCountFeatures[] = {
    {"more_dinosaurs", "KRV_DINOSAUR_SOUNDS"}, {"texhw.bmp", "CE_TEXHW_BMP"},
    {"texhw.tga", "CE_TEXHW_TGA"},             {"texhw.dds", "CE_TEXHW_DDS"},
    {"texhw_bumped", "CE_TEXHW_BUMPED"},       {"texhw_normal", "CE_NORMAL_MAPS"},
    {"texhw_odd", "CE_TEXHW_ODD_SIZE"},
};

}  // namespace

// A largest_mesh of 5000 lies between 2048 and 8192: it needs CE_MESH_FACES but does not pass the
// port's limit. The table is built at the first call, and the reference stays valid afterwards.
const std::vector<EngineLimit> &EngineLimits() {
  static const std::vector<EngineLimit> kTable = {
      {"MESH_EXCEEDS_LIMIT", "largest_mesh", 2048, 8192, false, "CE_MESH_FACES"},
      {"TEXTURE_POOL_EXCEEDS_LIMIT", "set_bytes", 134217728, 234881024, false, "CE_TEXTURE_POOL"},
      {"ALLOCATION_REQUIREMENT_EXCEEDS_CAP", "mesh_bytes", 33554432, 134217728, true, "CE_MESH_HEAP"},
  };
  return kTable;
}

std::vector<std::string> LimitsExceeded(const WorldFacts &facts, bool against_1998) {
  std::vector<std::string> codes;
  for (const EngineLimit &row : EngineLimits()) {
    // A count equal to the limit is still within it.
    if (facts.count(row.fact) > (against_1998 ? row.limit_1998 : row.port_limit)) codes.emplace_back(row.code);
  }
  return codes;
}

std::vector<std::string> RequiredByWorld(const WorldFacts &facts) {
  std::vector<std::string> features;
  for (const WorldAction &action : facts.actions) {
    if (action.type <= 35) continue;
    // A type without a row adds no feature; AddWorldIssues reports it as UNDEFINED_ACTION.
    if (const dvh_level_feature_t *row = dvh_level_action_feature(action.type)) features.emplace_back(row->name);
  }
  for (const CountFeature &entry : kCountFeatures) {
    if (facts.count(entry.count) != 0) features.emplace_back(entry.feature);
  }
  for (const EngineLimit &row : EngineLimits()) {
    if (facts.count(row.fact) > row.limit_1998) features.emplace_back(row.feature);
  }
  return features;
}

void AddWorldIssues(const std::string &world, const WorldFacts &facts, std::vector<LevelIssue> &issues) {
  // A world that could not be read gives this one issue and no others, since its counts would say
  // nothing reliable.
  if (!facts.problem.empty()) {
    issues.push_back({"MALFORMED_WORLD", world, facts.problem, kRejectedMalformed});
    return;
  }
  if (facts.count("terrains") == 0) {
    issues.push_back({"NO_TERRAIN", world, "no object of the world is its terrain, as the level was made", kReady});
  }
  if (const std::uint64_t missing = facts.count("textures_missing"); missing != 0) {
    const std::uint64_t textures = facts.count("textures");
    std::string detail = Decimal(missing) + " of " + Decimal(textures) + " textures are in no texture set and no file: ";
    for (std::size_t i = 0; i < facts.missing.size(); ++i) {
      if (i) detail += ", ";
      detail += facts.missing[i];
    }
    // The list of names may be shorter than the count, which the dots show.
    if (facts.missing.size() < missing) detail += ", ...";
    if (missing < textures) detail += "; Dravenholt CE's grey texture stands for them";
    // With 3 of 40 textures missing the level stays ready; with 40 of 40 it is rejected.
    issues.push_back({"MISSING_TEXTURES", world, detail, missing >= textures ? kRejectedMissing : kReady});
  }
  if (const std::uint64_t curved_missing = facts.count("curved_missing"); curved_missing != 0) {
    issues.push_back({"CURVED_BUMP_NOT_IN_SET", world,
                      Decimal(curved_missing) + " of " + Decimal(facts.count("curved")) +
                          " polygons with a curved bump map have none in the texture set, which was made for "
                          "another build of the world; they are lit flat, or their texture is read as a missing one",
                      kRejectedMissing});
  }
  issues.insert(issues.end(), facts.faults.begin(), facts.faults.end());
  for (const EngineLimit &row : EngineLimits()) {
    const std::uint64_t value = facts.count(row.fact);
    // Rows without issue_from_facts are left out because they arrive among the faults copied above
    // and would be reported twice. A mesh_bytes of 100000000 raises nothing here, although it
    // needs CE_MESH_HEAP.
    if (row.issue_from_facts && value > row.port_limit) {
      issues.push_back({row.code, world, Decimal(value) + ", the port's limit is " + Decimal(row.port_limit),
                        kRejectedUnsupported});
    }
  }
  for (const WorldAction &action : facts.actions) {
    // The cast makes a negative type a large number, so it goes on to the lookup instead of
    // passing as one of the types up to 35.
    if (static_cast<std::uint32_t>(action.type) <= 35) continue;
    const std::string subject = "ActionType " + std::to_string(action.type);
    const std::string triggers = Decimal(action.triggers) + " trigger(s) of " + world;
    const dvh_level_feature_t *row = dvh_level_action_feature(action.type);
    if (!row) {
      // An action without effect does not stop the level, so it is noted with kReady; a known one
      // that cannot be played rejects it.
      issues.push_back({"UNDEFINED_ACTION", subject,
                        triggers + "; neither KRV nor Dravenholt CE gives it an effect", kReady});
    } else if (!dvh_level_feature_playable(row->name)) {
      issues.push_back({"UNSUPPORTED_ACTION", subject,
                        triggers + ", " + row->label + ": " + row->note, kRejectedUnsupported});
    }
  }
  for (const std::string &feature : RequiredByWorld(facts)) {
    // Features with this prefix belong to actions, which the loop above has judged with their
    // trigger counts.
    if (feature.rfind("KRV_ACTION_", 0) == 0 || dvh_level_feature_playable(feature.c_str())) continue;
    // Stays as the detail when the feature has no row in the vocabulary.
    std::string detail = "not known";
    if (const dvh_level_feature_t *row = dvh_level_feature(feature.c_str())) {
      detail = std::string(row->label) + ", in " + world;
      if (row->note[0] != '\0') detail += std::string(": ") + row->note;
    }
    issues.push_back({"UNSUPPORTED_FEATURE", feature, detail, kRejectedUnsupported});
  }
}

// A null code becomes an empty one, as a std::string must not be built from a null pointer.
LevelIssue FaultIssue(const dvh_groff_fault_t &fault, const std::string &what) {
  return {fault.code ? fault.code : "", what,
          Decimal(fault.value) + " where the engine takes " + Decimal(fault.limit) + ", in " +
              std::to_string(fault.count) + " place(s)",
          kRejectedUnsupported};
}

}  // namespace dvh
