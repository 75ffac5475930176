/*
 * Finds the packages below a folder, analyses them on several threads and folds the results into
 * one CorpusReport. Walker collects the candidates on the calling thread, and they are sorted and
 * cut to the limit before any worker starts, so an index means the same candidate to both sides.
 * Workers draw indexes from an atomic counter and leave each result in its slot; the calling
 * thread empties the slots in order, recognises copies and counts. Totals and tallies are thus
 * touched by one thread only and need no lock. At the end Ranked turns the tallies into the sorted
 * problem lists.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "corpus.h"
#include "dvh_level_vocab.h"
#include "engine_limits.h"
#include "level_import.h"
#include "package_paths.h"
#include "package_plan.h"
#include "path_safety.h"
#include "text_helpers.h"

namespace dvh {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kMostWorkers = 8;
// Visit looks for this very text among the notes before adding it, so it appears once however many
// folders are passed over.
const char *const kFoldersNote = "folders too deep or too many were not searched";
const char *const kUnknownKind = "an archive of a kind the import does not read here; extracted, it is analysed as a folder";

// `name` is the path relative to the scanned folder: it is reported, sorted by, and looked up in
// CorpusLimits::extracted. `path` is what gets opened. `unknown_kind` is set only for a .rar that
// IsArchiveKnown turns down.
struct Found {
  std::string name;
  fs::path path;
  bool archive = false;
  bool unknown_kind = false;
};

struct Entry {
  fs::path path;
  bool folder = false;
};

// Holds references to the limits and to the report's notes, so both must outlive it. `folders`
// counts over the whole walk, while the depth is passed down each branch.
struct Walker {
  fs::path root;
  const CorpusLimits &limits;
  std::vector<std::string> &notes;
  std::vector<Found> found;
  std::uint64_t folders = 0;

  // Regular files and folders only, links never: a linked folder is not entered. The type the
  // listing gives, else one lstat: a link is never taken for what it names, and a listing that
  // gives the types costs no call per entry.
  static std::vector<Entry> Entries(const fs::path &folder) {
    // A folder that cannot be opened gives an empty list, just like an empty one. readdir promises
    // no order; ScanCorpus sorts the candidates later.
    std::vector<Entry> entries;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent *item = readdir(dir)) {
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = item->d_type;
      if (type == DT_UNKNOWN) {
        // Asked relative to the open directory, so the answer concerns the folder being listed. An
        // entry that has gone since it was listed is skipped.
        struct stat st;
        if (fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_REG || type == DT_DIR) entries.push_back({folder / name, type == DT_DIR});
    }
    closedir(dir);
    return entries;
  }

  // A folder is a package if it directly holds a scene, an fm.ini or a kv_mod.ini, or if its
  // `data` folder directly holds a scene. Names are lowered first, so "Data" and "FM.INI" count
  // too. Nothing deeper is looked at.
  static bool IsPackage(const std::vector<Entry> &entries) {
    for (const Entry &entry : entries) {
      const std::string name = LowerAscii(entry.path.filename().string());
      if (entry.folder) {
        if (name != "data") continue;
        for (const Entry &inner : Entries(entry.path))
          if (!inner.folder && IsScenePath(inner.path.filename().string())) return true;
      } else if (IsScenePath(name) || name == "fm.ini" || name == "kv_mod.ini") {
        return true;
      }
    }
    return false;
  }

  // Once a folder is a package the walk goes no further into it: archives and folders inside
  // belong to it and are no candidates of their own. The scanned folder has an empty name and
  // depth 0, and is reported as "." when it is itself a package.
  void Visit(const fs::path &folder, const std::string &name, std::uint64_t depth) {
    ++folders;
    // The folder is counted before the test, so with a limit of 20000 the 20000th is still read
    // and the next is not. With a depth limit of 12, folders twelve levels below the root are
    // still searched.
    if (folders > limits.max_folders || depth > limits.max_depth) {
      if (std::find(notes.begin(), notes.end(), kFoldersNote) == notes.end()) notes.push_back(kFoldersNote);
      return;
    }
    const std::vector<Entry> entries = Entries(folder);
    if (IsPackage(entries)) {
      found.push_back({name.empty() ? "." : name, folder, false, false});
      return;
    }
    for (const Entry &entry : entries) {
      const std::string file = entry.path.filename().string();
      const std::string relative = name.empty() ? file : name + "/" + file;
      const std::string type = PathType(file);
      // Folders are tested first, so a folder named "x.zip" is searched and not taken for an
      // archive. For .zip and .7z the name is enough; only for .rar is IsArchiveKnown asked.
      if (entry.folder) Visit(entry.path, relative, depth + 1);
      else if (type == ".zip" || type == ".7z") found.push_back({relative, entry.path, true, false});
      else if (type == ".rar") found.push_back({relative, entry.path, true, !IsArchiveKnown(entry.path)});
    }
  }
};

// The level files by last name and size, sorted: the same levels packed differently match.
std::string Signature(const AnalysisResult &analysis) {
  // "Data/A.SCN" and "a.scn", both of 120 bytes, give the same line "a.scn 120". Contents are not
  // compared. A package with none of the four types gets an empty signature, which ScanCorpus must
  // not compare, or all such packages would count as copies of one another.
  std::vector<std::string> lines;
  for (const PackageFile &file : analysis.files) {
    const std::string type = PathType(file.name);
    if (type == ".scn" || type == ".grf" || type == ".pid" || type == ".wtd")
      lines.push_back(LowerAscii(PathName(file.name)) + " " + std::to_string(file.size));
  }
  // The order of the files depends on how the package was made, so it must not enter the
  // signature.
  std::sort(lines.begin(), lines.end());
  std::string signature;
  for (const std::string &line : lines) signature += line + "\n";
  return signature;
}

// Sets, not counters: a level with two issues of the same code counts once in that category, and a
// package with many affected levels counts as one package.
struct Tally {
  bool blocks = false;
  std::set<std::string> levels;
  std::set<std::string> packages;
};
using Tallies = std::map<std::string, Tally>;

void Count(Tallies &tallies, const std::string &signature, bool blocks, const CorpusPackage &package,
           const LevelScene &level) {
  Tally &tally = tallies[signature];
  tally.blocks = tally.blocks || blocks;
  // The package path keeps levels of the same name in different packages apart; the same text
  // serves as the example in the report.
  tally.levels.insert(package.path + ": " + level.name);
  tally.packages.insert(package.path);
}

// The examples are the first six in the order of the set, so they do not change from run to run.
std::vector<CorpusProblem> Ranked(const Tallies &tallies) {
  std::vector<CorpusProblem> problems;
  for (const auto &[signature, tally] : tallies) {
    CorpusProblem problem{signature, tally.blocks, tally.levels.size(), tally.packages.size(), {}};
    for (const std::string &level : tally.levels) {
      if (problem.examples.size() >= 6) break;
      problem.examples.push_back(level);
    }
    problems.push_back(std::move(problem));
  }
  std::stable_sort(problems.begin(), problems.end(), [](const CorpusProblem &a, const CorpusProblem &b) {
    // Most levels first; with equal counts the signature decides, so "A" with 5 levels stands
    // before "B" with 5.
    return a.levels != b.levels ? a.levels > b.levels : a.signature < b.signature;
  });
  return problems;
}

bool AnyFile(const CorpusPackage &package, const char *type) {
  return std::any_of(package.analysis.files.begin(), package.analysis.files.end(),
                     [type](const PackageFile &file) { return PathType(file.name) == type; });
}

// Called only for packages that were read, are no copies and hold levels, so "packages" can be
// lower than "archives" and "folders" together.
void CountPackage(const CorpusPackage &package, CorpusReport &report) {
  const AnalysisResult &analysis = package.analysis;
  auto &totals = report.totals;
  ++totals["packages"];
  ++totals[std::string("package ") + LevelClassName(PackageClass(analysis))];
  const auto &dirs = analysis.analysis.directories;
  const bool start = std::any_of(analysis.scenes.begin(), analysis.scenes.end(),
                                 [](const LevelScene &scene) { return scene.start_level; });
  const std::pair<const char *, bool> flags[] = {
      {"with_dds", AnyFile(package, ".dds")},
      {"with_tga", AnyFile(package, ".tga")},
      {"with_kva", AnyFile(package, ".kva")},
      {"with_animations", AnyFile(package, ".asa") || AnyFile(package, ".asb")},
      {"with_sky", AnyFile(package, ".sky")},
      {"with_texhw", std::find(dirs.begin(), dirs.end(), "texhw") != dirs.end()},
      {"with_menu", std::find(dirs.begin(), dirs.end(), "menu") != dirs.end()},
      {"with_start_level", start},
      {"mention_ce", analysis.analysis.need("Dravenholt CE") != kNeedNone},
      {"mention_krv", analysis.analysis.need("KRV") != kNeedNone},
  };
  // Adding 0 still creates the entry, so a flag that no counted package has is reported as 0 and
  // not left out.
  for (const auto &[name, set] : flags) totals[name] += set ? 1 : 0;
}

void CountLevel(const CorpusPackage &package, const LevelScene &level, CorpusReport &report, Tallies &categories,
                Tallies &problems) {
  auto &totals = report.totals;
  ++totals["levels"];
  ++totals[LevelClassName(ClassOf(level.issues))];
  ++totals[std::string("compatibility ") + dvh_compat_name(static_cast<std::uint32_t>(level.compatibility()))];
  if (level.status == kLevelReady) ++totals["playable"];
  if (level.auxiliary) ++totals["auxiliary"];
  if (level.scene_version != 0) ++report.scene_versions[level.scene_version];
  // A resource of type "SCN" does not count as use of the game's resources, even when the
  // installed game holds it.
  if (std::any_of(level.resources.begin(), level.resources.end(), [](const LevelResource &r) {
        return r.place == kInstalledGame && r.type != "SCN";
      }))
    ++totals["use_game_resources"];
  if (!level.missing.empty()) ++totals["missing_resources"];
  // A set, so an action type found in several worlds of a level counts once for that level. The
  // cast to unsigned above 35 also lets negative types through: -1 becomes 4294967295.
  std::set<std::int32_t> actions;
  for (const LevelWorld &world : level.worlds)
    for (const WorldAction &action : world.facts.actions)
      if (static_cast<std::uint32_t>(action.type) > 35) actions.insert(action.type);
  for (const std::int32_t type : actions) ++report.actions[type];
  // These totals count worlds, not levels: a level with two worlds beyond the same limit adds 2.
  for (const LevelWorld &world : level.worlds) {
    if (world.facts.count("curved_missing") != 0) ++totals["crash_signature_curved_bump"];
    for (const std::string &code : LimitsExceeded(world.facts, true)) ++totals["over_1998_" + code];
    for (const std::string &code : LimitsExceeded(world.facts, false)) ++totals["over_port_" + code];
  }
  if (std::any_of(level.issues.begin(), level.issues.end(),
                  [](const LevelIssue &issue) { return issue.code == "MISSING_REQUIRED_TERRAIN"; }))
    ++totals["crash_signature_no_terrain"];
  for (const LevelIssue &issue : level.issues) {
    // Issues of class kReady do not block and are kept out of both tallies.
    if (issue.level_class == kReady) continue;
    Count(categories, issue.code, true, package, level);
    // The subject is lowered so that "Wall.BMP" and "wall.bmp" are one problem. The category above
    // uses the code alone.
    Count(problems, issue.code + ": " + LowerAscii(issue.subject), true, package, level);
  }
}

// hardware_concurrency may return 0 when the number is not known, hence at least 1. The cap holds
// for a requested number too: 16 cores or a request for 32 both give 8, a request for 3 gives 3.
unsigned WorkersOf(const CorpusLimits &limits) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(limits.workers == 0 ? cores : limits.workers, 1u, kMostWorkers);
}

}  // namespace

// std::max compares the enum's values, so the classes must stay declared from best to worst.
LevelClass PackageClass(const AnalysisResult &analysis) {
  LevelClass worst = kReady;
  for (const LevelScene &scene : analysis.scenes) worst = std::max(worst, ClassOf(scene.issues));
  return worst;
}

CorpusReport ScanCorpus(const fs::path &root, const fs::path &game, const CorpusLimits &limits,
                        const std::function<void(const std::string &)> &progress) {
  CorpusReport report;
  Walker walker{root, limits, report.notes, {}, 0};
  walker.Visit(root, "", 0);
  std::vector<Found> found = std::move(walker.found);
  // The lowered name decides, then the exact one, so "A.zip" and "a.zip" always come in the same
  // order. This order also settles which of two copies is the earlier one.
  std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
    const std::string la = LowerAscii(a.name), lb = LowerAscii(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
  // Cut only after sorting, so what is left out is the end of the name order and not whatever the
  // listing gave last.
  if (found.size() > limits.max_packages) {
    report.notes.push_back("more than " + std::to_string(limits.max_packages) + " packages: the rest is left out");
    found.resize(limits.max_packages);
  }

  // The analyses run on workers, each candidate once; the steps below take them in scan order.
  // The scan sleeps on the slot it needs next and only the worker that fills that slot wakes it.
  std::vector<std::optional<CorpusPackage>> done(found.size());
  // Guards `done` and `wanted`. `found` is not changed once the workers run, so it is read without
  // the lock.
  std::mutex mutex;
  std::condition_variable filled;
  std::size_t wanted = found.size();  // the slot the scan sleeps on; none while it works
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each `next++` gives an index to one worker only. A worker that gets an index past the end
    // stops.
    for (std::size_t i = next++; i < found.size(); i = next++) {
      const Found &candidate = found[i];
      CorpusPackage package;
      package.path = candidate.name;
      if (candidate.unknown_kind) {
        const auto it = limits.extracted.find(candidate.name);
        if (it != limits.extracted.end()) package.analysis = AnalyzeLevelSource(it->second, game, limits.archive_limits);
        else package.unread = kUnknownKind;
        // The archive's own type, size and hash replace those of the extracted folder, so the
        // report and the search for copies speak of the archive. An unread archive gets them too.
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(candidate.path, ec);
        package.analysis.source_type = PathType(candidate.name).substr(1);
        package.analysis.source_size = ec ? 0 : size;
        package.analysis.source_sha256 = ArchiveSha256(candidate.path);
      } else {
        package.analysis = AnalyzeLevelSource(candidate.path, game, limits.archive_limits);
      }
      // Taken only after the analysis, so the workers hold each other up just for the move into
      // the slot.
      std::unique_lock<std::mutex> lock(mutex);
      done[i] = std::move(package);
      // The scan sets `wanted` under the same lock before it sleeps: either it finds the slot
      // filled or this worker sees the index, so no wake-up is lost. Unlocking first spares the
      // woken thread a wait for the mutex.
      if (wanted == i) {
        lock.unlock();
        filled.notify_one();
      }
    }
  };
  std::vector<std::thread> threads;
  // No more threads than candidates, but at least one; with nothing found it ends at once.
  const unsigned workers = std::min<std::size_t>(WorkersOf(limits), std::max<std::size_t>(found.size(), 1));
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);

  std::map<std::string, std::string> by_hash, by_signature;
  Tallies categories, problems;
  for (std::size_t i = 0; i < found.size(); ++i) {
    CorpusPackage package;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wanted = i;
      filled.wait(lock, [&] { return done[i].has_value(); });
      // Back to an index that no slot has, so workers do not signal while the scan is busy.
      wanted = found.size();
      package = std::move(*done[i]);
      // Each slot is read once; emptying it drops what the move left behind.
      done[i].reset();
    }
    if (progress) progress(found[i].name);
    ++report.totals[found[i].archive ? "archives" : "folders"];
    const std::string signature = Signature(package.analysis);
    const std::string &hash = package.analysis.source_sha256;
    // The hash finds identical archives, the signature the same level files packed differently.
    // emplace keeps the entry already there, so of three archives with one hash the second and
    // third both name the first.
    if (!hash.empty()) {
      const auto [it, fresh] = by_hash.emplace(hash, package.path);
      if (!fresh) package.duplicate_of = it->second;
    }
    if (package.duplicate_of.empty() && !signature.empty()) {
      const auto [it, fresh] = by_signature.emplace(signature, package.path);
      if (!fresh) package.duplicate_of = it->second;
    }
    if (!package.duplicate_of.empty()) ++report.totals["duplicates"];
    // Unread packages and copies stay in the report but out of the level counts, so a level spread
    // in many copies does not climb the ranking.
    if (package.unread.empty() && package.duplicate_of.empty() && !package.analysis.scenes.empty()) {
      CountPackage(package, report);
      for (const LevelScene &level : package.analysis.scenes) CountLevel(package, level, report, categories, problems);
    }
    report.packages.push_back(std::move(package));
  }
  // The workers use this function's local variables by reference, so they must have ended before
  // it returns.
  for (std::thread &thread : threads) thread.join();
  report.categories = Ranked(categories);
  report.problems = Ranked(problems);
  return report;
}

}  // namespace dvh
