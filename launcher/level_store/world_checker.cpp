/*
 * Gathers facts about a world file and its textures, and remembers them between passes. The
 * constructor loads the cache, Check builds a key from the stamps of the files involved and either
 * returns the stored facts or calls Read, and the destructor writes back the entries used. Read
 * opens the world and its texture set, copies the description into the facts and hands the texture
 * list to CountTextures, which decides where each picture comes from. GameLacks answers from a set
 * it builds once from the installed game's own worlds. GameSwapHolds stands apart and uses neither
 * the cache nor the facts.
 */
#include "world_checker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "dvh_file_open.h"
#include "dvh_groff.h"
#include "dvh_level_world.h"
#include "dvh_szdd.h"
#include "dvh_texture_set.h"
#include "engine_limits.h"
#include "level_resource.h"
#include "package_paths.h"
#include "path_safety.h"
#include "record_file.h"
#include "text_helpers.h"
#include "world_facts_text.h"

namespace dvh {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kWorldLimit = 134217728;
constexpr std::uint64_t kSetLimit = 33554432;
constexpr std::uint64_t kCacheLimit = 4194304;
// Byte totals are cut to the largest 32-bit value: 5000000000 is recorded as 4294967295.
constexpr std::uint64_t kCapped = 4294967295u;
constexpr const char *kCachePath = ".runtime/worlds.txt";

// The size is taken from the opened file, not from its path, and fewer bytes than that count as
// failure. An empty file succeeds with an empty string; `out` is left alone on failure.
bool ReadWhole(const fs::path &path, std::uint64_t limit, std::string &out) {
  FILE *file = dvh_fopen_regular(path.c_str(), nullptr, 0);
  if (!file) return false;
  struct stat st {};
  const bool sized = ::fstat(::fileno(file), &st) == 0 && st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) <= limit;
  std::string bytes(sized ? static_cast<std::size_t>(st.st_size) : 0, '\0');
  const bool read = sized && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  if (!read) return false;
  out = std::move(bytes);
  return true;
}

// Gives size and modification time, such as "1200@55", or "none" when the size can't be had, so a
// file that appears later changes the key. If only the time fails, the second part is 0.
std::string Stamp(const fs::path &path) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (path.empty() || ec) return "none";
  const auto time = fs::last_write_time(path, ec);
  return std::to_string(size) + "@" + std::to_string(ec ? 0 : static_cast<long long>(time.time_since_epoch().count()));
}

// Bytes that are not in SZDD form stay as they are. A failed expansion leaves an empty string,
// which the callers then pass on to the world reader. The expanded buffer is copied before it is
// freed.
void Expand(std::string &bytes) {
  if (!dvh_szdd_is(bytes.data(), bytes.size())) return;
  std::size_t size = 0;
  std::uint8_t *expanded = dvh_szdd_expand(bytes.data(), bytes.size(), &size);
  bytes = expanded ? std::string(reinterpret_cast<const char *>(expanded), size) : std::string();
  std::free(expanded);
}

// The caller owns the returned world and closes it. `problem` is overwritten on success too, which
// is why callers with no use for the message pass a throwaway string.
dvh_groff *OpenWorld(const std::string &name, const std::string &bytes, std::string &problem) {
  char message[256] = {};
  dvh_groff *world = dvh_groff_open(name.c_str(), bytes.data(), bytes.size(), message, sizeof message);
  problem = message;
  return world;
}

std::string SetName(const std::string &world) {
  char name[260] = {};
  return dvh_level_world_set_name(world.c_str(), name, sizeof name) ? std::string(name) : std::string();
}

// KeyOf joins its parts with '|', so a name must not bring its own separator or a line break into
// the key.
std::string KeyText(std::string text) {
  for (char &c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '|') c = ' ';
  }
  return text;
}

void Add(WorldFacts &facts, const char *name) {
  ++facts.counts[name];
}

// Both slash kinds count as separators: "Map\Rock.BMP" and "data/rock.bmp" both give "rock.bmp",
// so pictures compare by file name alone.
std::string LastComponent(const std::string &name) {
  const std::size_t cut = name.find_last_of("/\\");
  return LowerAscii(cut == std::string::npos ? name : name.substr(cut + 1));
}

}  // namespace

// Lists one folder per path component and follows the entry whose name matches, so "maps/rock.bmp"
// finds "MAPS/Rock.bmp" on a case-sensitive file system. The name is normalised before any folder
// is listed, and one that fails this ends with an empty path.
fs::path GameFile(const fs::path &game, const std::string &name) {
  std::string normal;
  if (game.empty() || !dvh::file::NormalizeRelativePath(name, normal, nullptr)) return fs::path();
  fs::path at = game;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = normal.find('/', start);
    const std::string part = normal.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const bool last = slash == std::string::npos;
    std::error_code ec;
    fs::directory_iterator it(at, ec);
    fs::path found;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (!SameText(dvh::file::Utf8Path(it->path().filename()), part)) continue;
      std::error_code kind_ec;
      // An entry of the wrong kind does not end the search: a folder called "rock.bmp" is passed
      // over and a later file with a matching name can still be found.
      if (last ? fs::is_regular_file(it->path(), kind_ec) : fs::is_directory(it->path(), kind_ec)) {
        found = it->path();
        break;
      }
    }
    if (found.empty()) return fs::path();
    if (last) return found;
    at = found;
    start = slash + 1;
  }
}

// A cache that can't be read is no error: the entries stay empty and each world is read anew.
WorldChecker::WorldChecker(const LevelFiles &files) : files_(files) {
  if (files_.package.empty()) return;
  std::string text;
  if (ReadRecordFile(files_.package / kCachePath, kCacheLimit, text)) entries_ = ReadWorldsCache(text);
}

// Only entries used in this pass are written, so a rewrite drops keys whose files have changed or
// gone. A pass served wholly from the cache leaves the file untouched.
WorldChecker::~WorldChecker() {
  if (files_.package.empty() || !changed_) return;
  std::vector<std::pair<std::string, WorldFacts>> blocks;
  for (const std::string &key : used_) blocks.emplace_back(key, entries_[key]);
  std::error_code ec;
  // A linked ".runtime" folder is not written through; the new facts are then simply not kept.
  if (fs::is_symlink(fs::symlink_status(files_.package / ".runtime", ec))) return;
  WriteRecordBeneath(files_.package, kCachePath, WorldsCacheText(blocks), true, files_.lines);
}

// `place` decides where to read: empty fails, the installed game is searched for `name`, and
// anything else is itself the package path, with `name` unused.
bool WorldChecker::ReadPlace(const std::string &place, const std::string &name, std::uint64_t limit,
                             std::string &out) const {
  if (place.empty()) return false;
  if (place == kInstalledGame) {
    const fs::path path = GameFile(files_.game, name);
    return !path.empty() && ReadWhole(path, limit, out);
  }
  return files_.source && files_.source->read && files_.source->read(place, limit, out);
}

std::string WorldChecker::Part(const std::string &place, const std::string &name) const {
  if (place.empty()) return "none";
  // A linked package's files lie in its linked folder, not in its records folder.
  const fs::path root = files_.root.empty() ? files_.package : files_.root;
  const fs::path path =
      place == kInstalledGame ? GameFile(files_.game, name) : root / dvh::file::PathFromUtf8(place);
  return place + "@" + Stamp(path);
}

// The key holds the world's name, the stamps of world and texture set, and the number and total
// size of the package's files: three files of 100, 200 and 300 bytes end it with "3+600". The file
// list belongs in it because textures may be served from other package files.
std::string WorldChecker::KeyOf(const WorldRequest &request) const {
  std::uint64_t count = 0, bytes = 0;
  if (files_.source) {
    for (const PackageFile &file : files_.source->files) {
      ++count;
      bytes += file.size;
    }
  }
  // With the game's own texture set, Read also opens the game's copy of the world, so that file's
  // stamp has to be part of the key.
  const std::string game_stamp =
      request.texture_set == kInstalledGame ? Stamp(GameFile(files_.game, request.world)) : std::string();
  return KeyText(request.world) + "|" + KeyText(Part(request.place, request.world)) + "|" +
         KeyText(Part(request.texture_set, SetName(request.world))) + "|" + game_stamp + "|" + std::to_string(count) +
         "+" + std::to_string(bytes);
}

WorldFacts WorldChecker::Check(const WorldRequest &request) {
  const std::string key = KeyOf(request);
  WorldFacts result;
  // Without a package folder the lookup is skipped, so each call reads the world again.
  if (const auto found = entries_.find(key); !files_.package.empty() && found != entries_.end()) {
    result = found->second;
  } else {
    // The facts handed out are the ones their text form gives back, so a later pass that takes
    // them from the cache plans and judges the level exactly as this one.
    const WorldFacts read = Read(request);
    if (!ReadWorldFacts(WorldFactsText(read), result)) result = read;
    // Facts that carry a problem are stored like others, so a broken world is not read again until
    // its key changes.
    entries_[key] = result;
    changed_ = true;
  }
  // Keeps keys in order of first use and without duplicates, since the destructor writes one block
  // per entry.
  if (std::find(used_.begin(), used_.end(), key) == used_.end()) used_.push_back(key);
  return result;
}

WorldFacts WorldChecker::Read(const WorldRequest &request) {
  WorldFacts facts;
  std::string bytes;
  if (!ReadPlace(request.place, request.world, kWorldLimit, bytes)) {
    facts.problem = "it cannot be read";
    return facts;
  }
  // Counted once the bytes are in, so a world that then fails to open still counts.
  ++worlds_read_;
  Expand(bytes);
  dvh_groff *world = OpenWorld(request.world, bytes, facts.problem);
  if (!world) return facts;
  dvh_groff_report_t report;
  if (!dvh_groff_describe(world, &report)) {
    facts.problem = "out of memory";
    dvh_groff_close(world);
    return facts;
  }
  facts.header_flag = report.mesh_flag != 0;
  if (report.terrain_file[0]) facts.terrain = std::string(report.terrain_file) + ".wtd";
  facts.largest = report.largest_object;
  // This loop and those below also stop at a fixed bound, whatever count the report gives.
  for (std::uint32_t i = 0; i < report.action_type_count && i < 64; ++i) {
    facts.actions.push_back({report.action_types[i].type, report.action_types[i].count});
  }
  for (std::uint32_t i = 0; i < report.level_name_count && i < 32; ++i) facts.levels.emplace_back(report.level_names[i]);
  for (std::uint32_t i = 0; i < report.map_picture_count && i < 32; ++i) facts.maps.emplace_back(report.map_pictures[i]);
  for (std::uint32_t i = 0; i < report.script_count && i < 32; ++i) {
    const dvh_groff_script &s = report.scripts[i];
    facts.scripts.push_back({s.script, s.object, s.kind == 1, s.count});
  }
  facts.counts["objects"] = report.objects;
  // These counts are signed in the report. Without the floor at 0, a -1 would turn into
  // 18446744073709551615.
  facts.counts["animals"] = static_cast<std::uint64_t>(std::max(report.animals, 0));
  facts.counts["triggers"] = static_cast<std::uint64_t>(std::max(report.triggers, 0));
  facts.counts["more_dinosaurs"] = static_cast<std::uint64_t>(std::max(report.extra_dinosaurs, 0));
  facts.counts["meshes"] = static_cast<std::uint64_t>(std::max(report.shapes, 0));
  facts.counts["points"] = report.points;
  facts.counts["vertices"] = report.vertices;
  facts.counts["faces"] = report.polygons;
  facts.counts["largest_mesh"] = report.largest_polygons;
  facts.counts["terrains"] = static_cast<std::uint64_t>(std::max(report.terrain_placements, 0));
  facts.counts["mesh_build"] = report.largest_mesh;
  facts.counts["mesh_bytes"] = std::min<std::uint64_t>(report.mesh_bytes, kCapped);
  if (report.scripts_overflow) facts.counts["script_classes_unread"] = 1;
  for (std::uint32_t i = 0; i < report.fault_count && i < 16; ++i) {
    facts.faults.push_back(FaultIssue(report.faults[i], report.faults[i].subject));
  }

  const std::string set_name = SetName(request.world);
  std::string set_bytes, game_bytes;
  dvh_texture_set *set = nullptr;
  dvh_groff *game_world = nullptr;
  if (!set_name.empty() && ReadPlace(request.texture_set, set_name, kSetLimit, set_bytes)) {
    set = dvh_texture_set_open(set_bytes.data(), set_bytes.size());
  }
  facts.has_texture_set = set != nullptr;
  facts.texture_set_in_game = set && request.texture_set == kInstalledGame;
  // A set from the package is examined for faults. The game's set is instead joined with the
  // game's own copy of the world, which stays null when that file is missing or can't be opened.
  if (set && !facts.texture_set_in_game) {
    dvh_groff_fault_t fault{};
    if (dvh_texture_set_fault(set, &fault)) facts.faults.push_back(FaultIssue(fault, set_name));
  } else if (set) {
    const fs::path own = GameFile(files_.game, request.world);
    if (!own.empty() && ReadWhole(own, kWorldLimit, game_bytes)) {
      Expand(game_bytes);
      std::string dropped;
      game_world = OpenWorld(request.world, game_bytes, dropped);
    }
    dvh_texture_set_borrow(set, game_world);
  }
  dvh_groff_texture_list list{};
  if (!dvh_groff_textures(world, set, &list)) {
    facts.problem = "out of memory";
  } else {
    std::vector<Texture> textures;
    for (std::uint32_t i = 0; i < list.count; ++i) {
      const dvh_groff_texture &t = list.items[i];
      // A texture counts as bumped by its flag or by merely naming a bump picture.
      textures.push_back({t.name, t.in_set != 0, t.bumped != 0 || t.bump[0] != '\0', t.odd_size != 0, t.used != 0, t.user});
    }
    facts.counts["textures"] = list.count;
    if (set) facts.counts["set_bytes"] = std::min<std::uint64_t>(dvh_texture_set_bytes(set), kCapped);
    facts.counts["set_entries"] = set ? dvh_texture_set_count(set) : 0;
    facts.counts["curved"] = list.curved;
    facts.counts["curved_missing"] = list.curved_missing;
    // The Texture entries own copies of the strings, so the list can be released before they are
    // counted.
    dvh_groff_textures_free(&list);
    CountTextures(textures, facts);
  }
  dvh_groff_close(game_world);
  dvh_texture_set_close(set);
  dvh_groff_close(world);
  return facts;
}

// Each texture ends in exactly one of five counts: in the set, in files, undrawn, lacking in the
// game too, or missing. Replacement pictures are counted separately beforehand, so a texture can
// add to those as well.
void WorldChecker::CountTextures(const std::vector<Texture> &textures, WorldFacts &facts) {
  std::set<std::string> pictures, replacements;
  if (files_.analysis) {
    for (const RuntimeFile &file : files_.analysis->runtime) {
      if (!file.active) continue;
      const std::string lower = LowerAscii(file.target);
      // A ".bmp" below "data/texhw/" goes into both sets: it can serve as the picture itself and
      // as a replacement.
      if (PathType(lower) == ".bmp") pictures.insert(lower);
      if (lower.size() > 10 && lower.rfind("data/texhw/", 0) == 0) replacements.insert(lower);
    }
  }
  for (const Texture &t : textures) {
    std::string n = LowerAscii(t.name);
    std::replace(n.begin(), n.end(), '\\', '/');
    const std::string type = PathType(n);
    const std::string stem = n.substr(0, n.size() - type.size());
    const std::string base = PathName(stem);
    bool replaced = false;
    // For the stem "rock" this tries "data/texhw/rock" with .dds, .tga and .bmp, then the same
    // types in the map folder. The first hit ends both loops, so a texture counts one replacement
    // at most.
    for (const std::string &c : {"data/texhw/" + stem, "data/texhw/map/" + base}) {
      for (const char *e : {".dds", ".tga", ".bmp"}) {
        if (!replacements.count(c + e)) continue;
        // Bumped goes before odd size, and only a texture with neither is counted by type, as in
        // "texhw.dds". The temporary string lives until Add returns.
        Add(facts, t.bumped ? "texhw_bumped" : t.odd_size ? "texhw_odd" : (std::string("texhw") + e).c_str());
        const bool normal = replacements.count(c + ".norm.dds") || replacements.count(c + ".norm.tga") ||
                            replacements.count(c + ".norm.bmp");
        if (normal && !t.bumped) Add(facts, "texhw_normal");
        replaced = true;
        break;
      }
      if (replaced) break;
    }
    if (t.in_set) {
      Add(facts, "textures_in_set");
      continue;
    }
    if (pictures.count("data/texhw/" + stem + ".bmp") || pictures.count("data/texhw/map/" + base + ".bmp") ||
        pictures.count("data/" + n) || pictures.count(n)) {
      Add(facts, "textures_in_files");
      continue;
    }
    // A texture name comes from the world file: GameFile looks only for a safe relative path,
    // component by component as the game finds its files.
    if (!files_.game.empty() && (!GameFile(files_.game, n).empty() || !GameFile(files_.game.parent_path(), n).empty())) {
      Add(facts, "textures_in_files");
      continue;
    }
    // A texture that no object draws is not reported as missing, even though no file was found for
    // it.
    if (!t.drawn) {
      Add(facts, "textures_undrawn");
    } else if (GameLacks(t.name)) {
      Add(facts, "textures_game_lacks");
    } else {
      Add(facts, "textures_missing");
      // The count is raised first, so the 16th name still gets in: 20 missing textures give a
      // count of 20 and 16 listed names.
      if (facts.counts["textures_missing"] <= 16) facts.missing.push_back(t.name + " (" + t.object + ")");
    }
  }
}

bool WorldChecker::GameLacks(const std::string &texture_name) {
  if (!game_lacks_) {
    // Set before the scan, so a missing game folder or an empty result also counts as done and
    // later calls don't repeat the costly reading.
    game_lacks_.emplace();
    std::error_code ec;
    fs::directory_iterator it(files_.game.empty() ? fs::path() : files_.game, ec);
    for (; !files_.game.empty() && !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = dvh::file::Utf8Path(it->path().filename());
      const std::string set_name = SetName(name);
      if (PathType(name) != ".grf" || set_name.empty()) continue;
      std::string world_bytes, set_bytes;
      const fs::path set_path = GameFile(files_.game, set_name);
      // A game world that can't be read together with its set is left out, because without the set
      // nothing shows which pictures it lacks.
      if (!ReadWhole(it->path(), kWorldLimit, world_bytes) || set_path.empty() ||
          !ReadWhole(set_path, kSetLimit, set_bytes)) {
        continue;
      }
      Expand(world_bytes);
      std::string dropped;
      dvh_groff *world = OpenWorld(name, world_bytes, dropped);
      dvh_texture_set *set = dvh_texture_set_open(set_bytes.data(), set_bytes.size());
      dvh_groff_texture_list list{};
      if (world && set && dvh_groff_textures(world, set, &list)) {
        for (std::uint32_t i = 0; i < list.count; ++i) {
          // Only pictures that are drawn and not in the set are kept, by file name in lower case,
          // matching the lookup below.
          if (list.items[i].used && !list.items[i].in_set) game_lacks_->insert(LastComponent(list.items[i].name));
        }
        dvh_groff_textures_free(&list);
      }
      dvh_texture_set_close(set);
      dvh_groff_close(world);
    }
  }
  return game_lacks_->count(LastComponent(texture_name)) != 0;
}

bool WorldChecker::GameSwapHolds(const std::string &place, const std::string &swap_name) {
  const fs::path game_swap = GameFile(files_.game, swap_name);
  if (game_swap.empty()) return false;
  std::string bytes;
  if (!ReadPlace(place, place, kSetLimit, bytes)) return false;
  dvh_texture_set *set = dvh_texture_set_open(bytes.data(), bytes.size());
  std::error_code ec;
  std::uint64_t size = fs::file_size(game_swap, ec);
  const bool size_known = !ec;
  // For a file not named ".swp", the size is taken from its first four bytes, lowest first: 00 10
  // 00 00 gives 4096. The bytes are widened before shifting so that the highest one can't reach a
  // sign bit. A failed read gives 0.
  if (!SameText(PathType(dvh::file::Utf8Path(game_swap.filename())), ".swp")) {
    unsigned char head[4] = {};
    FILE *file = dvh_fopen_regular(game_swap.c_str(), nullptr, 0);
    const bool read = file && std::fread(head, 1, 4, file) == 4;
    if (file) std::fclose(file);
    size = read ? static_cast<std::uint64_t>(head[0]) | static_cast<std::uint64_t>(head[1]) << 8 |
                      static_cast<std::uint64_t>(head[2]) << 16 | static_cast<std::uint64_t>(head[3]) << 24
                : 0;
  }
  // The swap file has to be at least as large as the set's bytes: for 1048576 bytes, a size of
  // 1000000 is refused and an equal size accepted.
  const bool holds = size_known && set && size >= dvh_texture_set_bytes(set);
  dvh_texture_set_close(set);
  return holds;
}

}  // namespace dvh
