// The guide's text record, its file name and the one-line summary. Numbers are printed as the C
// library prints them in the C locale, whatever locale the process runs in.
#include <charconv>

#include "level_guide.h"
#include "text_helpers.h"

namespace dvh {

namespace {

constexpr int kRecordVersion = 1;

// A space and value printed as "%.*f" with digits decimals prints it.
void Fixed(std::string &line, double value, int digits) {
  // The largest finite double has 309 digits before the point, so with a sign, the point and the
  // three decimals asked for at most here it needs 314 characters and fits.
  char text[400];
  const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  line += ' ';
  // If the conversion reports an error the range is empty, so the line gets the space and no
  // number instead of stray buffer bytes.
  line.append(text, printed.ec == std::errc() ? printed.ptr : text);
}

void Whole(std::string &line, long long value) {
  line += ' ';
  line += std::to_string(value);
}

// Gives an empty text when nothing was dropped, so the summary can append it unconditionally. With
// 2 runs and 1 vehicle dropped it begins " (2 run(s), 1 vehicle(s) left out"; zero counts are
// skipped.
std::string LeftOut(const LevelGuide &g) {
  std::string parts;
  auto add = [&](std::uint64_t n, const char *what) {
    if (!n) return;
    if (!parts.empty()) parts += ", ";
    parts += std::to_string(n) + " " + what;
  };
  add(g.runs_left_out, "run(s)");
  add(g.landmarks_left_out, "landmark(s)");
  add(g.vehicles_left_out, "vehicle(s)");
  if (parts.empty()) return parts;
  return " (" + parts + " left out: a guide holds at most " + std::to_string(kGuideMostItems) + " of each)";
}

}  // namespace

std::string LevelGuideName(const std::string &scene_file) {
  // Either separator ends the folder part, and the old extension stays: "Maps\A.B" becomes
  // "a.b.txt".
  const std::size_t cut = scene_file.find_last_of("/\\");
  return LowerAscii(cut == std::string::npos ? scene_file : scene_file.substr(cut + 1)) + ".txt";
}

std::string LevelGuideText(const LevelGuide &g, const std::string &world, bool world_of_game) {
  std::string text = "level-guide " + std::to_string(kRecordVersion) + "\n";
  text += "world " + std::string(world_of_game ? "game " : "package ") + world + "\n";
  // Runs, landmarks and vehicles are written only beneath a map line; without a map a single
  // "nomap" line with the reason stands in for all of them.
  if (g.has_map) {
    std::string line = "map";
    Fixed(line, g.left, 0);
    Fixed(line, g.bottom, 0);
    Fixed(line, g.right, 0);
    Fixed(line, g.top, 0);
    Whole(line, g.columns);
    Whole(line, g.rows);
    text += line + "\n";
    for (const GuideRun &r : g.runs) {
      line = "run";
      Whole(line, r.column);
      Whole(line, r.length);
      Whole(line, r.row);
      Whole(line, r.kind);
      text += line + "\n";
    }
    for (const GuideLandmark &l : g.landmarks) {
      line = "landmark";
      Whole(line, l.kind);
      // Four points, written x then y, give eight numbers after the kind.
      for (int i = 0; i < 4; ++i) {
        Fixed(line, l.x[i], 1);
        Fixed(line, l.y[i], 1);
      }
      text += line + "\n";
    }
    for (const GuideVehicle &v : g.vehicles) {
      line = "vehicle";
      Fixed(line, v.x, 1);
      Fixed(line, v.y, 1);
      Fixed(line, v.dir_x, 3);
      Fixed(line, v.dir_y, 3);
      Whole(line, v.kind);
      text += line + "\n";
    }
  } else {
    text += "nomap " + g.why_no_map + "\n";
  }
  // Objectives do not depend on the map, so they follow either branch. A negative hint is written
  // as it is.
  for (const GuideObjective &o : g.objectives) {
    text += "objective " + std::to_string(o.hint);
    for (const std::string &t : o.targets) text += " " + t;
    text += "\n";
  }
  return text;
}

std::string LevelGuideSummary(const LevelGuide &g) {
  std::string s;
  if (g.has_map)
    s = "minimap " + std::to_string(g.columns) + "x" + std::to_string(g.rows) + ", " +
        std::to_string(g.landmarks.size()) + " landmark(s), " + std::to_string(g.vehicles.size()) + " vehicle(s)";
  else
    s = "no minimap (" + g.why_no_map + ")";
  s += LeftOut(g);
  // The list must be known to hold something before front() is read; the sign of the first hint
  // alone picks the wording.
  if (g.objectives.empty())
    s += ", no objectives (no hint and no exit trigger)";
  else
    s += ", " + std::to_string(g.objectives.size()) + " objective(s) from " +
         (g.objectives.front().hint < 0 ? "its exit" : "its hints");
  return s;
}

}  // namespace dvh
