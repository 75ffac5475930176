#include "level_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "analyze_package.h"
#include "dvh_groff.h"
#include "dvh_hash.h"
#include "dvh_level_world.h"
#include "folder_source.h"
#include "level_guide.h"
#include "level_link.h"
#include "level_issues.h"
#include "level_scenes.h"
#include "level_staging.h"
#include "level_verdicts.h"
#include "link_candidates.h"
#include "listing_record.h"
#include "package_manifest.h"
#include "package_plan.h"
#include "path_safety.h"
#include "record_file.h"
#include "runtime_map.h"
#include "store_folders.h"
#include "store_records.h"
#include "world_checker.h"

namespace dvh {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kManifestLimit = 16777216ull;

double MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
         1000000.0;
}

// SHA-256 hex of a file read beneath `root` through no link; empty when it cannot be read whole.
std::string HashBeneath(const fs::path &root, const std::string &relative) {
  const int fd = OpenRegularBeneath(root, relative);
  if (fd < 0) return "";
  std::string hex;
  if (!HashOpenFile(fd, nullptr, hex)) hex.clear();
  ::close(fd);
  return hex;
}

// The origin of a package without a usable manifest: a link's, or a folder's from before the
// manifests.
PackageOrigin RebuiltOrigin(const std::string &id, bool linked, const PackageLink &link,
                            const fs::path &root, const std::vector<PackageFile> &files) {
  PackageOrigin origin;
  if (linked) {
    origin.source_type = "external";
    origin.source_name = link.name;
    origin.source_hash = "scenes " + LinkIdentity(files);
    return origin;
  }
  origin.source_type = "migrated";
  origin.source_name = id;
  std::map<std::string, std::string> digests;
  for (const PackageFile &file : files) {
    std::string digest = HashBeneath(root, file.name);
    if (digest.empty()) return origin;  // the hash stays empty; nothing more is read
    digests[file.name] = std::move(digest);
  }
  origin.source_hash = HashOf(digests);
  return origin;
}

// Road C: the package read again as an import reads it, its records repaired.
LevelPackage Refresh(const fs::path &user_data_root, const fs::path &game_data, const std::string &id,
                     const std::string &game_key) {
  LevelPackage package;
  PackageManifest manifest;
  manifest.package_id = id;
  package.id = id;
  package.folder = CustomLevelsDir(user_data_root) / id;
  package.root = package.folder;
  package.linked = ReadPackageLink(package.folder, package.link);
  if (package.linked) package.root = package.link.path;
  if (package.linked && !LinkAvailable(package.link)) {
    package.available = false;
    return package;
  }

  // What the package folder holds that reads as nothing is named once. In a record's place it
  // is no record: it is not read, and no record is written while it stands, so the package
  // keeps the records it has. Elsewhere it is no file of the package.
  std::vector<UnreadableEntry> unreadable;
  ArchiveError listed = ArchiveError::None;
  const std::vector<PackageFile> own = PackageFiles(package.folder, &unreadable, &listed);
  std::vector<PackageFile> linked_files;
  if (package.linked && listed == ArchiveError::None) {
    linked_files = LinkedFiles(package.link, &listed);
    // Only a limit is a listing cut short; a linked folder that cannot be opened lists as empty.
    if (listed != ArchiveError::TooLarge && listed != ArchiveError::Unreadable) listed = ArchiveError::None;
  }
  if (listed != ArchiveError::None) {
    // A listing cut short is no listing of the package: nothing is analysed or written from it,
    // and the package is shown as its last listing had it, with the limit it passed.
    const bool linked = package.linked;
    const PackageLink link = package.link;
    const std::string note = ListingFailureNote(package.root, listed);
    ReadLastListingRecord(package.folder, package);
    package.id = id;
    package.folder = CustomLevelsDir(user_data_root) / id;
    package.linked = linked;
    package.link = link;
    package.root = linked ? link.path : package.folder;
    package.records_written = false;
    package.from_listing = false;
    package.notes.push_back(note);
    return package;
  }
  bool record_unreadable = false;
  std::vector<std::string> unreadable_notes;
  // What the writers found at their temporaries' names is said once, by this listing, and kept out
  // of the listing record, which later listings read back.
  std::vector<std::string> replaced;
  for (const UnreadableEntry &entry : unreadable) {
    // A record's temporary is its writer's to replace, and the writer says so.
    if (IsRecordTemporary(entry.name)) continue;
    if (IsGeneratedPath(entry.name)) {
      record_unreadable = true;
      unreadable_notes.push_back(entry.name + " is " + entry.kind +
                                 ", not a record the launcher can read: it is left as it is");
    } else if (!package.linked) {
      unreadable_notes.push_back(entry.name + " is " + entry.kind +
                                 ", not a file the launcher can read: the package is read without it");
    }
  }
  const std::vector<PackageFile> &files = package.linked ? linked_files : own;
  PackageSource source = FolderSource(package.root, files);
  if (package.linked) source.fan_mission = package.link.fm;
  manifest.analysis = AnalyzePackage(source);

  std::string text;
  bool newer = false;
  bool have_origin = false;
  if (ReadBeneath(package.folder, "manifest.json", kManifestLimit, text)) {
    newer = ManifestIsNewer(text);
    have_origin = newer || ReadManifestOrigin(text, manifest.origin);
  }
  if (!have_origin) manifest.origin = RebuiltOrigin(id, package.linked, package.link, package.root, files);
  if (manifest.origin.imported_at == 0)
    manifest.origin.imported_at = package.linked ? OldestFile(package.folder, {{"external.link", 0}})
                                                 : OldestFile(package.root, files);
  NoteRefused(manifest.analysis, manifest.origin.refused_files);

  if (package.linked) {
    const std::string identity = LinkIdentity(files);
    if (package.link.identity != identity) {
      if (!package.link.identity.empty())
        package.notes.push_back(
            "its folder's levels changed since they were last read: a save of a level that is gone cannot be loaded");
      package.link.identity = identity;
      if (!WritePackageLink(package.folder, package.link, &replaced))
        package.notes.push_back("its link could not be updated");
    }
  }

  package.source_type = manifest.origin.source_type;
  package.imported_at = manifest.origin.imported_at;
  package.layout_type = manifest.analysis.layout_type;
  package.scenes = ScenesOf(manifest.analysis, source, game_data, package.folder, &replaced);
  FinishAnalysis(manifest.analysis, source, package.scenes);
  if (!game_data.empty()) manifest.missing_required = MissingOf(package.scenes);
  manifest.level_status = VerdictsOf(package.scenes);

  std::string why;
  package.records_written = !newer && !record_unreadable && RuntimeIsSafe(manifest.analysis, files, why) &&
                            WriteRecords(package.root, package.folder, manifest, &replaced);
  if (package.records_written && !game_data.empty())
    for (std::string &note : WriteGuides(package.root, package.folder, game_data, package.scenes, false, &replaced))
      package.notes.push_back(std::move(note));

  const PackageAnalysis &analysis = manifest.analysis;
  package.readme = analysis.readme;
  package.need_ce = analysis.need("Dravenholt CE");
  package.need_krv = analysis.need("KRV");
  package.config_warnings = analysis.config_warnings();
  std::string layout = "layout " + analysis.layout_type;
  if (!analysis.mod_root.empty()) layout += ", mod folder " + analysis.mod_root;
  layout += ", start level " + (analysis.start_level.empty() ? std::string("none") : analysis.start_level);
  package.notes.push_back(std::move(layout));
  for (std::string &note : unreadable_notes) package.notes.push_back(std::move(note));
  for (const auto &warning : analysis.warnings) package.notes.push_back(warning.code + ": " + warning.detail);
  for (const std::string &missing : manifest.missing_required) package.notes.push_back("missing required: " + missing);
  if (!package.records_written)
    package.notes.push_back("its manifest could not be written: the package is read by its folders alone");
  // The key is taken after the records were written, so it covers them.
  if (package.records_written)
    WriteListingRecord(package.folder, PackageListingKey(package.folder, game_key, package.linked ? &package.link : nullptr),
                       package, &replaced);
  for (std::string &line : replaced) package.notes.push_back(std::move(line));
  return package;
}

// Seconds of a modification time rounded to the nearest, halves to even.
std::int64_t RoundedSeconds(const struct timespec &time) {
  std::int64_t seconds = time.tv_sec;
  const long nanos = time.tv_nsec;
  if (nanos > 500000000L || (nanos == 500000000L && (seconds & 1) != 0)) ++seconds;
  return seconds;
}

}  // namespace

std::vector<LevelPackage> ListLevelPackages(const fs::path &user_data_root, const fs::path &game_data,
                                            ListingStats *stats, const std::atomic<bool> *cancel) {
  ListingStats local;
  ListingStats &figures = stats ? *stats : local;
  auto start = std::chrono::steady_clock::now();
  const std::string game_key = GameListingKey(game_data);
  figures.game_ms = MsSince(start);

  std::vector<LevelPackage> packages;
  for (const std::string &id : InstalledIds(CustomLevelsDir(user_data_root))) {
    if (cancel && cancel->load()) {
      figures.cancelled = true;
      break;
    }
    start = std::chrono::steady_clock::now();
    packages.push_back(ReadPackage(user_data_root, game_data, id, game_key));
    const double ms = MsSince(start);
    if (packages.back().from_listing) {
      ++figures.from_record;
      figures.from_record_ms += ms;
    } else {
      ++figures.analysed;
      figures.analysed_ms += ms;
    }
  }
  return packages;
}

LevelPackage ReadPackage(const fs::path &user_data_root, const fs::path &game_data, const std::string &id,
                         const std::string &game_key) {
  const fs::path folder = CustomLevelsDir(user_data_root) / id;
  PackageLink link;
  const bool linked = ReadPackageLink(folder, link);
  LevelPackage package;
  const auto mark = [&](fs::path root) {
    package.id = id;
    package.folder = folder;
    package.linked = linked;
    package.link = link;
    package.root = std::move(root);
    package.from_listing = true;
  };
  if (linked && !LinkAvailable(link)) {
    // Road A: the last record stands, whatever its key; nothing is written.
    ReadLastListingRecord(folder, package);
    mark(link.path);
    package.available = false;
    package.source_type = "external";
    return package;
  }
  const std::string key = PackageListingKey(folder, game_key, linked ? &link : nullptr);
  if (ReadListingRecord(folder, key, package)) {
    mark(linked ? link.path : folder);  // Road B
    return package;
  }
  return Refresh(user_data_root, game_data, id, game_key);  // Road C
}

std::int64_t OldestFile(const fs::path &folder, const std::vector<PackageFile> &files) {
  std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
  for (const PackageFile &file : files) {
    struct stat st {};
    if (::lstat((folder / dvh::file::PathFromUtf8(file.name)).c_str(), &st) != 0) continue;
    oldest = std::min(oldest, RoundedSeconds(st.st_mtim));
  }
  return oldest == std::numeric_limits<std::int64_t>::max() ? 0 : oldest;
}

std::vector<std::string> WriteGuides(const fs::path &root, const fs::path &folder, const fs::path &game_data,
                                     const std::vector<LevelScene> &scenes, bool only_missing,
                                     std::vector<std::string> *lines) {
  std::vector<std::string> notes;
  std::vector<const LevelScene *> handled;
  std::map<std::string, std::vector<const LevelScene *>> by_guide;
  for (const LevelScene &scene : scenes) {
    if (scene.status != kLevelReady && scene.status != kLevelLimited) continue;
    handled.push_back(&scene);
    by_guide[LevelGuideName(scene.file_name)].push_back(&scene);
  }
  for (const LevelScene *scene : handled) {
    const std::string name = LevelGuideName(scene->file_name);
    const std::string relative = ".runtime/guide/" + name;
    const auto &sharing = by_guide[name];
    if (sharing.size() > 1) {
      // Two levels would overwrite each other's guide: neither gets one.
      const LevelScene *other = sharing[0] == scene ? sharing[1] : sharing[0];
      notes.push_back("guide of " + scene->file_name + ": not written, " + other->name +
                      " has the same guide name " + name);
      continue;
    }
    if (only_missing) {
      struct stat st {};
      if (::lstat((folder / relative).c_str(), &st) == 0 && S_ISREG(st.st_mode)) continue;
    }
    const auto world = std::find_if(scene->resources.begin(), scene->resources.end(), [](const LevelResource &r) {
      return r.type == "GRF" && !r.place.empty();
    });
    if (world == scene->resources.end()) continue;
    const bool of_game = world->place == kInstalledGame;
    fs::path path;
    if (of_game) {
      path = GameFile(game_data, world->name);
    } else {
      // A world of the package is read from beneath its folder only, through no link.
      path = root / dvh::file::PathFromUtf8(world->place);
      if (dvh::file::HasReparseAncestor(path, root) || !dvh::file::IsRegularFile(path)) path.clear();
    }
    std::string line = "guide of " + scene->file_name + ": ";
    std::size_t size = 0;
    std::uint8_t *bytes = path.empty() ? nullptr : dvh_level_world_load(path.c_str(), &size);
    char error[256] = {};
    dvh_groff *opened = bytes ? dvh_groff_open(world->name.c_str(), bytes, size, error, sizeof error) : nullptr;
    if (opened) {
      const LevelGuide guide = BuildLevelGuide(opened);
      // Beneath the existing package folder through no link; a folder removed meanwhile is not
      // brought back.
      const bool written = WriteRecord(folder, relative, LevelGuideText(guide, world->name, of_game), lines);
      line += written ? LevelGuideSummary(guide) : std::string("could not be written");
      dvh_groff_close(opened);
    } else {
      line += world->name + " could not be read";
      if (error[0] != '\0') line += std::string(", ") + error;
    }
    std::free(bytes);
    notes.push_back(std::move(line));
  }
  return notes;
}

Listing ScanLevels(const ListingRequest &request, const std::atomic<bool> &cancel) {
  const auto start = std::chrono::steady_clock::now();
  Listing listing;
  listing.packages = ListLevelPackages(request.root, request.game_data, &listing.stats, &cancel);
  listing.total_ms = MsSince(start);
  return listing;
}

}  // namespace dvh
