// A package row with every field of the listing record filled, including the bytes its text
// form escapes, for the listing record's tests and the seeds of its fuzz target.
#pragma once

#include "listing_record.h"
#include "world_facts_text.h"

namespace dvh_test {

using namespace dvh;

inline LevelPackage FullListingPackage() {
  LevelPackage p;
  p.imported_at = -5;
  p.layout_type = "mod_tree";
  p.readme = "doc|s/read\\me.txt";
  p.need_ce = kNeedRecommended;
  p.need_krv = kNeedRequired;
  p.config_warnings = true;
  p.records_written = true;
  p.source_type = "zip";
  p.notes = {"missing required: a.grf", "two\nlines\r"};
  LevelScene a;
  a.name = "maps/A.scn";
  a.file_name = "A.scn";
  a.valid = true;
  a.start_level = true;
  a.scene_version = 22;
  a.status = kLevelLimited;
  a.note = "ends with a backslash\\";
  a.missing = {"x.grf"};
  a.uses = {"GRF w.grf: maps/w.grf"};
  a.left_out = {"weather"};
  a.resources = {{"GRF", "w.grf", "the installed game", "its world"}};
  a.issues = {{"UNSUPPORTED_ACTION", "ActionType 99", "3 trigger(s) | of w.grf", kRejectedUnsupported}};
  a.leads_to = {"B.scn"};
  a.scripted = true;
  a.script_files = {"scripts/a.nut"};
  a.script_required = {"Door.Open"};
  WorldFacts facts;
  facts.terrain = "t.wtd";
  facts.counts = {{"objects", 3}};
  facts.scripts = {{"Door", "gate", true, 2}};
  a.worlds = {{"w.grf", facts}};
  LevelScene b;
  b.name = "maps/B.scn";
  b.file_name = "B.scn";
  p.scenes = {a, b};
  return p;
}

}  // namespace dvh_test
