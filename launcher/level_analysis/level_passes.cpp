// The passes that read the package's texts and scenes: readmes, levels, the fan mission's
// fm.ini, the community patch's per-level files, and the finishing of the levels.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analyzer.h"
#include "dvh_scene.h"
#include "dvh_szdd.h"
#include "loading_picture.h"
#include "package_paths.h"
#include "path_safety.h"
#include "readme_reader.h"
#include "text_decoding.h"
#include "text_helpers.h"

namespace dvh::analysis {

namespace {

// Byte limits passed to the reads: 1 MiB for ini files, 8 MiB for readmes, 64 MiB for scenes and
// 32 MiB for pictures.
constexpr std::uint64_t kIniLimit = 1048576;
constexpr std::uint64_t kReadmeLimit = 8388608;
constexpr std::uint64_t kSceneLimit = 67108864;
constexpr std::uint64_t kPictureLimit = 33554432;
constexpr std::size_t kMaxLevels = 64;
constexpr std::uint32_t kSceneSignature = 0x0ACEBABE;

// Reads four bytes, lowest first. The step through unsigned char keeps bytes from 0x80 up from
// sign-extending into the higher ones. There is no bounds check: the caller must ensure that at +
// 4 lies within `b`.
std::uint32_t Le32(const std::string &b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The world files a scene names: the printable name table around its first ".grf".
std::vector<std::string> SceneWorlds(const std::string &bytes) {
  std::vector<std::string> worlds;
  const std::size_t at = LowerAscii(bytes).find(".grf");
  if (at == std::string::npos) return worlds;
  std::size_t start = at;
  // Walks back from the extension to the start of the first name, over printable bytes and by at
  // most 256, the size of one slot.
  while (start > 0 && at - start < 256) {
    const unsigned char c = static_cast<unsigned char>(bytes[start - 1]);
    if (c < 0x20 || c > 0x7E) break;
    --start;
  }
  // Slots lie 256 bytes apart, counted from the first name: start, start + 256, up to start +
  // 1024. The first slot whose name is no ".grf" ends the list, so a gap hides what follows it.
  for (std::size_t slot = 0; slot < 5; ++slot) {
    const std::size_t from = start + slot * 256;
    if (from >= bytes.size()) break;
    const std::size_t zero = bytes.find('\0', from);
    const std::size_t end = std::min({zero == std::string::npos ? bytes.size() : zero, bytes.size()});
    const std::string text = bytes.substr(from, end - from);
    // Drops any folder part, with either slash, so levels are compared by file name alone.
    const std::size_t cut = text.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    if (PathType(name) != ".grf") break;
    worlds.push_back(name);
  }
  return worlds;
}

// False means that the value cannot be used as a relative path; the callers then record the state
// "unsafe" and do not look for the file.
bool SafePath(std::string_view value, std::string &out) {
  return dvh::file::NormalizeRelativePath(TrimmedPath(value), out, nullptr);
}

}  // namespace

// Ranks the readmes, lists them all in the result and merges what the parsed ones say. The sort is
// stable, so equal scores keep the order of `paths`.
void Analyzer::ReadTexts() {
  std::vector<std::pair<std::string, std::int32_t>> scored;
  for (const std::string &path : paths) {
    if (const std::int32_t score = LevelReadmeScore(path); score > 0) scored.emplace_back(path, score);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  result.readme = ChooseReadme(paths);
  for (const auto &[path, score] : scored) {
    result.readmes.push_back(path);
    // The path is already listed at this point; this limits the parsing alone. The first 16 are
    // candidates, and of those a score below 60 is passed over unless it is the chosen readme.
    if (result.readmes.size() > 16 || (score < 60 && path != result.readme)) continue;
    std::string text;
    if (!ReadText(path, kReadmeLimit, text)) continue;
    const ReadmeNotes notes = ReadReadme(text, paths, folders, path);
    readme_rules.insert(readme_rules.end(), notes.rules.begin(), notes.rules.end());
    readme_ini_files.insert(readme_ini_files.end(), notes.ini_files.begin(), notes.ini_files.end());
    readme_not_followed.insert(readme_not_followed.end(), notes.not_followed.begin(), notes.not_followed.end());
    readme_absent.insert(readme_absent.end(), notes.absent.begin(), notes.absent.end());
    no_restart = no_restart || notes.no_restart;
    // The highest need wins with its own citation; on a tie the citation of the better-ranked
    // readme stays.
    if (notes.ce_need > ce_need) {
      ce_need = notes.ce_need;
      ce_evidence = notes.ce_cite;
    }
    if (notes.krv_need > krv_need) {
      krv_need = notes.krv_need;
      krv_evidence = notes.krv_cite;
    }
  }
  for (const std::string &cite : readme_not_followed) Warn("readme_not_followed", cite);
  for (const std::string &name : readme_absent) Warn("readme_file_absent", name);
  if (no_restart) {
    Warn("no_restart", "the readme says Restart Level does not work in the original game; here it restarts the level whole");
  }
}

// Records up to 64 scenes, in the order of `paths`. A file that cannot be read or is no scene
// still gets its record, with `valid` false, so later passes must test that flag.
void Analyzer::ReadLevels() {
  std::size_t left_out = 0;
  for (const std::string &path : paths) {
    if (PathType(path) != ".scn") continue;
    if (result.levels.size() >= kMaxLevels) {
      ++left_out;
      continue;
    }
    LevelInfo level;
    level.scn = path;
    level.name = PathName(path);
    level.display_name = PathStem(level.name);
    level.in_active_mod = root_chosen && Under(path, result.mod_root);
    std::string bytes;
    if (!source.read || !source.read(path, kSceneLimit, bytes)) {
      level.problem = "it could not be read";
      Warn("unread_scene", path);
      result.levels.push_back(std::move(level));
      continue;
    }
    // A compressed scene is replaced by its expanded bytes, copied before the buffer is freed. A
    // failed expansion gives an empty string, which the size test below turns into "not_a_scene".
    if (dvh_szdd_is(bytes.data(), bytes.size())) {
      std::size_t size = 0;
      std::uint8_t *expanded = dvh_szdd_expand(bytes.data(), bytes.size(), &size);
      bytes = expanded ? std::string(reinterpret_cast<const char *>(expanded), size) : std::string();
      std::free(expanded);
    }
    // The size is tested first, so Le32 has its four bytes.
    if (bytes.size() < 64 || Le32(bytes, 0) != kSceneSignature) {
      Warn("not_a_scene", path);
      result.levels.push_back(std::move(level));
      continue;
    }
    level.valid = true;
    dvh_scene_report_t report;
    std::memset(&report, 0, sizeof report);
    dvh_scene_readable(bytes.data(), bytes.size(), &report);
    level.scene_version = report.version;
    if (report.version != 0) level.problem = report.reason;
    for (int i = 0; i < report.note_count && i < 12; ++i) level.notes.emplace_back(report.notes[i]);
    level.worlds = SceneWorlds(bytes);
    if (!level.problem.empty()) Warn("unreadable_scene", path + ": " + level.problem);
    result.levels.push_back(std::move(level));
  }
  // Scenes past the 64th keep no verdict: say how many, so a success does not hide them.
  if (left_out > 0) Warn("levels_left_out", std::to_string(left_out));
}

// Finds a level of the active mod by file name, preferring the one with the fewest folders above
// it: "a/x.scn" wins over "a/b/x.scn", and on a tie the earlier one stays. The pointer leads into
// result.levels, so it must not be kept across an append or a sort. Null when none matches.
LevelInfo *Analyzer::LevelNamed(std::string_view name) {
  LevelInfo *best = nullptr;
  for (LevelInfo &level : result.levels) {
    if (!level.in_active_mod || !SameText(level.name, name)) continue;
    if (!best || std::count(level.scn.begin(), level.scn.end(), '/') < std::count(best->scn.begin(), best->scn.end(), '/')) {
      best = &level;
    }
  }
  return best;
}

// Takes the start level, the win movie switch, the sound packs and the loading pictures from the
// fan mission's ini. ReadLevels must have run before, since LevelNamed searches the levels it
// recorded.
void Analyzer::ReadFmIni() {
  if (fm_ini.empty()) return;
  std::string text;
  if (!ReadText(fm_ini, kIniLimit, text)) {
    Warn("config_unreadable", fm_ini);
    return;
  }
  fm_ini_file = ParseIni(text);
  if (fm_ini_file.malformed_lines != 0) {
    Warn("config_malformed_lines", fm_ini + ": " + std::to_string(fm_ini_file.malformed_lines));
  }
  if (const IniEntry *start = fm_ini_file.Find("General", "StartLevel")) {
    if (LevelInfo *level = LevelNamed(PathName(TrimmedPath(start->value)))) {
      level->start_level = true;
      result.start_level = level->scn;
    } else {
      Warn("config_start_level_missing", start->value);
    }
  }
  if (const IniEntry *movie = fm_ini_file.Find("General", "WinMovie")) {
    bool on = false;
    // The setting is inverted: "WinMovie=no" sets skip_win_movie to true. A value that is no
    // switch leaves the result alone.
    if (ParseIniBool(movie->value, on)) result.skip_win_movie = !on;
  }
  static const char *const kPackKeys[] = {"StreamKVA", "EffectsKVA", "AmbientKVA"};
  // Goes through all entries instead of using Find, which returns a single match and passes over
  // "+=" lines.
  for (const IniEntry &entry : fm_ini_file.entries) {
    const bool general = SameText(entry.section, "General");
    const bool level_section = PathType(entry.section) == ".scn";
    if (!general && !level_section) continue;
    // `kind` is both the index into kPackKeys and the AudioKind value, so the keys must stay in
    // the order of that enum.
    for (std::int32_t kind = 0; kind < 3; ++kind) {
      if (!SameText(entry.key, kPackKeys[kind])) continue;
      // An empty "+=" adds nothing and is dropped without a warning; an empty "=" goes on to the
      // checks below.
      if (entry.append && TrimmedPath(entry.value).empty()) break;
      AudioPack pack{static_cast<AudioKind>(kind), level_section ? entry.section : "", entry.append, entry.value, "",
                     "ready"};
      // Compares kind, level and declared value with the packs already in the result, ignoring
      // ASCII case, so a repeated line is not kept again.
      const bool twice = std::any_of(result.audio.begin(), result.audio.end(), [&](const AudioPack &known) {
        return known.kind == pack.kind && SameText(known.level, pack.level) && SameText(known.declared, pack.declared);
      });
      if (twice) {
        Warn("config_kva_twice", std::string(kPackKeys[kind]) + "+=" + entry.value);
        break;
      }
      std::string normal;
      if (!SafePath(entry.value, normal)) {
        pack.state = "unsafe";
      } else {
        const std::int32_t found = ResolveInRoot(normal, pack.file);
        pack.state = found == kFound ? "ready" : found == kAmbiguous ? "ambiguous" : "missing";
      }
      KeepPack(std::move(pack), std::string(kPackKeys[kind]) + (entry.append ? "+=" : "=") + entry.value);
      break;
    }
    if (level_section && SameText(entry.key, "LoadingImage")) {
      LoadingImage image{entry.section, entry.value, "", "ready"};
      std::string normal;
      if (!SafePath(entry.value, normal)) {
        image.state = "unsafe";
      } else {
        std::int32_t found = ResolveInRoot(normal, image.file);
        // A name without an extension gets a second try as a picture: "pics/intro" is looked up as
        // written, then as "pics/intro.tga". An ambiguous first result is not retried.
        if (found == kNoSuchFile && PathType(normal).empty()) found = ResolveInRoot(normal + ".tga", image.file);
        image.state = found == kFound ? "ready" : found == kAmbiguous ? "ambiguous" : "missing";
      }
      // Finding the file is not enough: its content must also pass as a loading picture, or the
      // state becomes "unreadable".
      if (image.state == "ready") {
        std::string bytes;
        if (!source.read || !source.read(image.file, kPictureLimit, bytes) || !IsLoadingPicture(bytes)) {
          image.state = "unreadable";
        }
      }
      if (image.state != "ready") {
        // Keeps the rule that `file` holds a path for a ready picture and is empty otherwise; the
        // record itself stays, with its state.
        image.file.clear();
        Warn("config_loading_image", "[" + entry.section + "] LoadingImage=" + entry.value + " (" + image.state + ")");
      }
      result.loading_images.push_back(std::move(image));
    }
    // An absent level leads to a warning and no more; packs and pictures from its section were
    // already handled above.
    if (level_section && !LevelNamed(entry.section)) Warn("config_level_absent", "[" + entry.section + "]");
  }
}

// Adds the community patch's per-level pictures and sounds for valid scenes of the active mod. It
// belongs after ReadLevels, whose levels it walks, and after ReadFmIni, because a ready picture
// already in the result takes precedence over the LBG folder.
void Analyzer::ReadKrvFiles() {
  static const char *const kKeys[] = {"Stream", "Effects", "Ambient"};
  for (std::size_t i = 0; i < result.levels.size(); ++i) {
    const LevelInfo level = result.levels[i];  // a copy: the loop appends to the result
    if (!level.valid || !level.in_active_mod) continue;
    const std::string stem = PathStem(level.name);
    const bool has_picture = std::any_of(result.loading_images.begin(), result.loading_images.end(),
                                         [&](const LoadingImage &image) { return ReadyPicture(level, image); });
    if (!has_picture) {
      std::string found;
      // The picture named after the level comes first; default.tga is looked up when that one is
      // not found, and `found` then holds its path.
      if (KrvFile("LBG/" + stem + ".tga", found) == kFound || KrvFile("LBG/default.tga", found) == kFound) {
        std::string bytes;
        if (source.read && source.read(found, kPictureLimit, bytes) && IsLoadingPicture(bytes)) {
          result.loading_images.push_back({level.name, found, found, "ready"});
          Require(true, "KRV_LOADING_PICTURE");
        }
      }
    }
    std::string ini_path, text;
    // For "m1.scn" this reads "LVL/m1.ini". Levels without that file are done here, their picture
    // having been handled already.
    if (KrvFile("LVL/" + stem + ".ini", ini_path) != kFound || !ReadText(ini_path, kIniLimit, text)) continue;
    const IniFile ini = ParseIni(text);
    for (std::int32_t kind = 0; kind < 3; ++kind) {
      const IniEntry *entry = ini.Find("AdditiveKVAFilenames", kKeys[kind]);
      if (!entry || TrimmedPath(entry->value).empty()) continue;
      // Starts as "unsafe" and keeps that state unless SafePath accepts the value.
      AudioPack pack{static_cast<AudioKind>(kind), level.name, true, entry->value, "", "unsafe"};
      std::string normal;
      if (SafePath(entry->value, normal)) {
        const std::int32_t found = KrvFile("LVL/" + normal, pack.file);
        // A file that does not exist drops the pack without a record, whereas ReadFmIni keeps such
        // a pack as "missing".
        if (found == kNoSuchFile) continue;
        pack.state = found == kFound ? "ready" : "ambiguous";
      }
      KeepPack(std::move(pack), std::string(kKeys[kind]) + "=" + entry->value);
      Require(true, "KRV_LEVEL_SOUNDS");
    }
  }
}

// Marks the auxiliary levels, orders the list, and settles the start level and the display name.
// It relies on the flags and worlds set by the earlier passes. `start` and `in_data` point into
// the vector that is sorted below, so they must not be used after the sort.
void Analyzer::FinishLevels() {
  std::vector<LevelInfo> &levels = result.levels;
  const LevelInfo *start = nullptr;
  const LevelInfo *in_data = nullptr;
  for (const LevelInfo &level : levels) {
    if (!start && level.start_level) start = &level;
    if (!in_data && level.valid && InDataFolder(level)) in_data = &level;
  }
  const std::vector<std::string> start_worlds = start ? start->worlds : std::vector<std::string>();
  const std::string start_name = start ? start->name : std::string();
  for (LevelInfo &level : levels) {
    // The declared start level is passed over, so it cannot become auxiliary, even outside the
    // data folder.
    if (!level.valid || level.start_level) continue;
    // Applies when at least one valid scene lies in the data folder; otherwise every scene of such
    // a mod would count as outside it.
    if (!root_is_loose && in_data && level.in_active_mod && !InDataFolder(level)) {
      level.auxiliary_reason = "outside the mod's data folder";
    } else if (start && !level.worlds.empty() && level.worlds.size() == start_worlds.size() &&
               std::equal(level.worlds.begin(), level.worlds.end(), start_worlds.begin(),
                          [](const std::string &a, const std::string &b) { return SameText(a, b); })) {
      level.auxiliary_reason = "another state of " + start_name;
    }
    level.auxiliary = !level.auxiliary_reason.empty();
  }
  // Puts the start level first, then the other levels, then the auxiliary ones, keeping the
  // earlier order within each group. Invalid files are not marked auxiliary, so they stay in the
  // middle group.
  std::stable_sort(levels.begin(), levels.end(), [](const LevelInfo &a, const LevelInfo &b) {
    if (a.start_level != b.start_level) return a.start_level;
    return !a.auxiliary && b.auxiliary;
  });
  // Without a declared start level, the first valid main level in the sorted order is taken, so
  // this has to follow the sort. It sets the path in the result, not the level's own start_level
  // flag.
  if (result.start_level.empty()) {
    for (const LevelInfo &level : levels) {
      if (level.valid && !level.auxiliary) {
        result.start_level = level.scn;
        break;
      }
    }
  }
  const bool loose_layout = result.layout_type == "loose" || result.layout_type == "data_folder";
  // A loose layout is named after its start scene, without the extension. Other layouts take the
  // last folder of the mod root, or the start scene when the root is empty.
  if (loose_layout) {
    result.display_name = result.start_level.empty() ? "" : PathStem(PathName(result.start_level));
  } else {
    result.display_name = PathName(result.mod_root);
    if (result.mod_root.empty() && !result.start_level.empty()) result.display_name = PathStem(PathName(result.start_level));
  }
  if (result.layout_type.empty()) result.layout_type = "unknown";
}

}  // namespace dvh::analysis
