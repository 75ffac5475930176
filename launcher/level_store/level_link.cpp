/*
 * Links level packages that stay in their own folder: the store receives a link and records, not
 * the level files. LinkLevelFolder finds the candidates beneath a folder and hands them one by one
 * to LinkOne, which lists, plans, analyses and judges a candidate before publishing its records
 * from a staging folder. LinkedReader gives the linked folder the same entry list and extraction
 * interface as an archive, so the shared planning code can work on it. The list of known links is
 * read once per run and grows with each success, which is how duplicates within one run are
 * caught. RunLink adapts a task's progress and cancel callbacks to the hooks used here.
 */
#include "level_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "dvh_custom_level.h"
#include "folder_source.h"
#include "analyze_package.h"
#include "import_log.h"
#include "import_record.h"
#include "level_issues.h"
#include "level_scenes.h"
#include "level_staging.h"
#include "level_verdicts.h"
#include "link_candidates.h"
#include "package_manifest.h"
#include "package_plan.h"
#include "path_safety.h"
#include "record_file.h"
#include "runtime_map.h"
#include "store_folders.h"
#include "store_records.h"
#include "text_helpers.h"

namespace dvh {
namespace {

namespace fs = std::filesystem;

// The block size for reading a file in Extract, 1 MiB; it bounds the memory used, not the size of
// the file.
constexpr std::size_t kPiece = 1048576;

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Links one candidate; appends its import log to the run's and returns its status.
ImportStatus LinkOne(PackageLink link, const fs::path &levels, const fs::path &game, const ArchiveLimits &limits,
                     std::vector<KnownLink> &known, LinkResult &run, const ImportHooks &hooks) {
  ImportRecord record;
  record.source_type = "external";
  record.source_name = link.name;
  record.source_path = dvh::file::Utf8Path(link.path);
  if (!link.fm.empty()) record.source_path += " (fan mission " + link.fm + ")";
  // Every way out of LinkOne goes through here, so each candidate leaves its log lines in the run
  // whether it was linked or not. Fields of `record` must be filled before the call, because the
  // log is made from it at once.
  const auto finish = [&](ImportStatus status, std::string text) {
    record.status = status;
    record.text = std::move(text);
    const std::vector<std::string> lines = ImportLog(record);
    run.log.insert(run.log.end(), lines.begin(), lines.end());
    return status;
  };

  // Tested before the folder is opened, so linking the same folder again costs no listing or
  // analysis.
  for (const KnownLink &other : known)
    if (SameLink(other.link, link)) {
      run.already_linked_ids.push_back(other.id);
      record.package_id = other.id;
      return finish(kImportAlreadyLinked, other.id);
    }
  if (!GameCanOpen(link.path)) return finish(kImportPathUnopenable, record.source_path);

  LinkedReader reader;
  const ArchiveError opened = reader.Open(link, limits, hooks.cancelled);
  if (opened == ArchiveError::Cancelled) return finish(kImportCancelled, "");
  if (opened == ArchiveError::Unsupported) {
    // A folder is no archive: what the reader could not take is named, with what it is.
    const UnreadableEntry odd = OddFileOf(link.path);
    if (!odd.name.empty()) {
      // The result has room for one odd file, so the first one found in the run is kept; later
      // ones appear only in the log.
      if (run.odd_name.empty()) {
        run.odd_name = odd.name;
        run.odd_kind = odd.kind;
      }
      const ImportStatus status = finish(kImportUnreadable, "");
      // Added after finish, so that the line follows the candidate's own log lines.
      run.log.push_back(OddFileLine(odd));
      return status;
    }
  }
  if (opened != ArchiveError::None) return finish(ArchiveErrorStatus(static_cast<std::int32_t>(opened)), "");

  if (!Describe(reader, record, hooks.cancelled)) return finish(kImportCancelled, "");
  // A result for this candidate alone. Its ready and limited counts reach the run only after
  // publishing, so a candidate that fails late does not alter the totals.
  ImportResult plan;
  std::vector<PlannedFile> planned;
  const bool plan_ok = PlanFiles(reader, limits, planned, plan);
  // Accepted and refused files are noted before the plan's verdict is looked at, so that the log
  // of a refused package shows them too.
  for (const PlannedFile &file : planned) record.accepted.push_back(file.name);
  record.refused = plan.refused_files;
  if (!plan_ok) return finish(plan.status, plan.text);

  std::vector<PackageFile> files;
  for (const PlannedFile &file : planned) files.push_back({file.name, file.size});
  PackageSource source = FolderSource(link.path, files);
  source.fan_mission = link.fm;
  // The identity is made from the names and sizes of the planned files, without their contents: an
  // edit that keeps every name and size leaves it unchanged.
  link.identity = LinkIdentity(files);

  PackageManifest manifest;
  manifest.origin.source_type = "external";
  manifest.origin.source_name = link.name;
  manifest.origin.source_hash = "scenes " + link.identity;
  manifest.origin.refused_files = RefusedNames(plan.refused_files);
  manifest.origin.imported_at = NowSeconds();
  manifest.analysis = AnalyzePackage(source);
  NoteRefused(manifest.analysis, manifest.origin.refused_files);
  // No package folder yet: the world checker keeps no cache for a link's first reading.
  std::vector<LevelScene> scenes = ScenesOf(manifest.analysis, source, game, fs::path());
  FinishAnalysis(manifest.analysis, source, scenes);
  // Copied only after FinishAnalysis, since the log is written from these copies and would
  // otherwise show an analysis without the scenes' results.
  record.analysis = manifest.analysis;
  record.scenes = scenes;
  // Without a selected game the summary is left unset, so an empty list in the manifest does not
  // prove that nothing is missing.
  if (!game.empty()) manifest.missing_required = MissingOf(scenes);
  manifest.level_status = VerdictsOf(scenes);

  // kImportInstalled is the judge's word for a pass here; a link that succeeds is reported as
  // kImportLinked instead.
  const ImportStatus judged = Judge(manifest.analysis, scenes, plan);
  if (judged != kImportInstalled) return finish(judged, plan.text);
  std::string why;
  if (!RuntimeIsSafe(manifest.analysis, files, why)) return finish(kImportUnsafePath, why);

  std::string id;
  const bool free = FreeId(levels, PackageId(link.name), id);
  manifest.package_id = id;
  // The condition below is evaluated from left to right and stops at the first failure. Publish
  // therefore runs last, and the package folder appears under its id only once the link and the
  // records are written.
  Staging staging(levels, ".import-", hooks.closing);
  // Only the records are written, and only beneath the staging folder: the linked folder is
  // read, never written.
  if (staging.path().empty() || !free || !WritePackageLink(staging.path(), link) ||
      !WriteRecords(link.path, staging.path(), manifest) || !staging.Publish(levels / id))
    return finish(kImportWriteFailed, id);

  record.package_id = id;
  run.linked_ids.push_back(id);
  run.ready += plan.ready;
  run.limited += plan.limited;
  // Lets a later candidate of the same run that names this link end as already linked.
  known.push_back({id, link});
  return finish(kImportLinked, id);
}

}  // namespace

std::vector<KnownLink> KnownLinks(const fs::path &custom_levels_folder) {
  std::vector<KnownLink> known;
  for (const std::string &id : InstalledIds(custom_levels_folder)) {
    PackageLink link;
    // An installed package without a readable link, such as one that was copied in, is passed
    // over.
    if (ReadPackageLink(custom_levels_folder / id, link)) known.push_back({id, std::move(link)});
  }
  return known;
}

// Fills `entries` and `origins_` in step: index i of one belongs to index i of the other, and
// Extract relies on it. An empty scope lists the whole folder; otherwise only the named files and
// folders are listed, under names relative to the root.
ArchiveError LinkedReader::Open(const PackageLink &link, const ArchiveLimits &limits, const ArchiveCancel &cancelled) {
  root = link.path;
  if (link.scope.empty()) return Add(root, "", limits, cancelled);
  for (const std::string &scope : link.scope) {
    if (cancelled && cancelled()) return ArchiveError::Cancelled;
    const fs::path path = root / dvh::file::PathFromUtf8(scope);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A scope entry that is gone or cannot be examined is left out of the list and does not fail
    // the whole link.
    if (ec || status.type() == fs::file_type::not_found) continue;
    if (entries.size() >= limits.max_entries) return ArchiveError::TooLarge;
    ArchiveEntry entry;
    entry.name = scope;
    if (IsReparsePoint(path, status) || dvh::file::HasReparseAncestor(path, root)) {
      // Listed as a link, so the plan refuses the package.
      entry.symlink = true;
      entries.push_back(std::move(entry));
      // An empty origin keeps the two lists aligned; Extract refuses the entry by its symlink flag
      // before using it.
      origins_.push_back({});
    } else if (status.type() == fs::file_type::directory) {
      const ArchiveError error = Add(path, scope + "/", limits, cancelled);
      if (error != ArchiveError::None) return error;
    } else if (status.type() == fs::file_type::regular) {
      struct stat st {};
      // lstat does not follow a link, so a file swapped for one since the status above is dropped.
      // Device and inode are kept to recognise the file again in Extract.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entries.push_back(std::move(entry));
      origins_.push_back({nullptr, 0, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    }
  }
  return ArchiveError::None;
}

ArchiveError LinkedReader::Add(const fs::path &folder, const std::string &prefix, const ArchiveLimits &limits,
                               const ArchiveCancel &cancelled) {
  ArchiveError error = ArchiveError::None;
  std::unique_ptr<ArchiveReader> reader = OpenFolder(folder, limits, error, OddFiles::Refuse, cancelled);
  if (!reader) return error;
  for (std::size_t i = 0; i < reader->entries.size(); ++i) {
    // OpenFolder sees one folder at a time, while this test counts the entries of all scopes
    // together.
    if (entries.size() >= limits.max_entries) return ArchiveError::TooLarge;
    ArchiveEntry entry = reader->entries[i];
    // With the prefix "maps/", an entry "a/b.scn" is listed as "maps/a/b.scn", the path it has
    // beneath the root.
    entry.name = prefix + entry.name;
    entries.push_back(std::move(entry));
    origins_.push_back({reader.get(), i});
  }
  // The origins hold plain pointers to this reader. Moving the owner into `folders_` leaves the
  // object where it is, so they stay valid as long as this LinkedReader lives.
  folders_.push_back(std::move(reader));
  return ArchiveError::None;
}

ArchiveError LinkedReader::Extract(std::size_t index, const ArchiveSink &sink) {
  if (index >= entries.size()) return ArchiveError::Unsupported;
  const Origin &origin = origins_[index];
  // A folder's entries are read by its own reader, beneath it and checked against its list.
  if (origin.reader) return origin.reader->Extract(origin.index, sink);
  const ArchiveEntry &entry = entries[index];
  if (entry.directory || entry.symlink) return ArchiveError::Unsupported;
  const int fd = OpenRegularBeneath(root, entry.name);
  if (fd < 0) return ArchiveError::Unreadable;
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that is read below.
  // Another file put under the same name differs in inode or device and is refused.
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != origin.device ||
      static_cast<std::uint64_t>(st.st_ino) != origin.inode || static_cast<std::uint64_t>(st.st_size) != entry.size) {
    ::close(fd);
    return ArchiveError::Unreadable;
  }
  std::vector<unsigned char> block(kPiece);
  ArchiveError result = ArchiveError::None;
  std::uint64_t total = 0;
  while (true) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = ArchiveError::Unreadable;
      break;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > entry.size) {  // grew since it was listed
      result = ArchiveError::Unreadable;
      break;
    }
    if (!sink(block.data(), static_cast<std::size_t>(got))) {
      result = ArchiveError::Cancelled;
      break;
    }
  }
  ::close(fd);
  // Catches a file that shrank. If 10 bytes were listed and 8 arrive, the sink has already
  // received those 8, so a caller must discard its output on any error.
  if (result == ArchiveError::None && total != entry.size) return ArchiveError::Unreadable;
  return result;
}

std::vector<PackageFile> LinkedFiles(const PackageLink &link, ArchiveError *error) {
  std::vector<PackageFile> files;
  LinkedReader reader;
  const ArchiveError opened = reader.Open(link, ArchiveLimits{});
  // The list is empty both on failure and for a folder without level files; only `error` tells the
  // two apart.
  if (error != nullptr) *error = opened;
  if (opened != ArchiveError::None) return files;
  for (const ArchiveEntry &entry : reader.entries)
    if (!entry.directory && !entry.symlink && IsLevelPackageFile(entry.name) && !IsGeneratedPath(entry.name))
      files.push_back({entry.name, entry.size});
  // The sort is stable, so names that differ only in case keep the order in which they were
  // listed.
  std::stable_sort(files.begin(), files.end(),
                   [](const PackageFile &a, const PackageFile &b) { return LowerAscii(a.name) < LowerAscii(b.name); });
  return files;
}

LinkResult LinkLevelFolder(const fs::path &source, const fs::path &user_data, const ImportHooks &hooks,
                           const ArchiveLimits &limits, const fs::path &game) {
  LinkResult result;
  // Returns a copy of the result with the log and ids gathered so far, so a run that stops midway
  // still reports the packages it had linked.
  const auto fail = [&](ImportStatus status, std::string detail) {
    result.status = status;
    result.text = std::move(detail);
    std::string line = std::string("link: ") + ImportStatusTitle(status);
    if (!result.text.empty()) line += " (" + result.text + ")";
    result.log.push_back(std::move(line));
    return result;
  };
  if (hooks.phase) hooks.phase("Reading the folder...");

  std::error_code ec;
  fs::path folder = fs::absolute(source, ec);
  // Resolves links and ".." first, so that the containment tests below compare the real location.
  // A path that does not exist passes this step and is refused by the directory test.
  if (!ec) folder = fs::weakly_canonical(folder, ec);
  const fs::path levels = CustomLevelsDir(user_data);
  if (ec || fs::symlink_status(folder, ec).type() != fs::file_type::directory)
    return fail(kImportUnreadable, dvh::file::Utf8Path(source));

  // Two levels above the "data" folder: "/g/edition/data" gives "/g", which also covers folders
  // beside the selected edition.
  const fs::path game_root = game.empty() ? fs::path() : game.parent_path().parent_path();
  // Both directions are refused: a folder inside the port's own folders, and one that contains
  // them.
  for (const fs::path &port : {user_data, game_root})
    if (!port.empty() && (dvh::file::PathIsWithin(folder, port) || dvh::file::PathIsWithin(port, folder)))
      return fail(kImportUnsafePath, dvh::file::Utf8Path(folder));

  std::vector<std::string> notes;
  const std::vector<LinkCandidate> candidates = FindLinkCandidates(folder, notes);
  result.log.push_back("link " + dvh::file::Utf8Path(folder) + ": " + std::to_string(candidates.size()) +
                       " package(s)");
  for (const LinkCandidate &candidate : candidates)
    result.log.push_back("  " + candidate.relative +
                         (candidate.link.fm.empty() ? "" : ", fan mission of kv_mod.ini"));
  for (const std::string &note : notes) result.log.push_back("  " + note);
  if (candidates.empty()) return fail(kImportNoPlayableLevel, "");

  if (hooks.phase) hooks.phase("Checking the level files...");
  std::vector<KnownLink> known = KnownLinks(levels);
  const std::uint64_t n = candidates.size();
  bool failed = false;
  ImportStatus failure = kImportNoPlayableLevel;
  for (std::uint64_t i = 0; i < n; ++i) {
    // Asked before each candidate. A false answer ends the run, but packages already published
    // stay linked.
    if (hooks.progress && !hooks.progress(i, n)) return fail(kImportCancelled, "");
    const ImportStatus status = LinkOne(candidates[i].link, levels, game, limits, known, result, hooks);
    // Only the first failure is remembered, and it becomes the run's status only if no candidate
    // was linked now or before.
    if (!failed && status != kImportLinked && status != kImportAlreadyLinked) {
      failed = true;
      failure = status;
    }
  }
  // The answer is ignored because no work is left to cancel.
  if (hooks.progress) hooks.progress(n, n);

  if (!result.linked_ids.empty()) result.status = kImportLinked;
  else if (!result.already_linked_ids.empty()) result.status = kImportAlreadyLinked;
  else result.status = failed ? failure : kImportNoPlayableLevel;
  const std::uint64_t linked = result.linked_ids.size(), before = result.already_linked_ids.size();
  // Each candidate adds at most one id to one of the two lists, so the subtraction cannot go below
  // zero. Of 5 candidates with 2 linked and 1 linked before, 2 are counted as not supported.
  result.text = std::to_string(linked) + " linked, " + std::to_string(before) + " linked before, " +
                std::to_string(n - linked - before) + " not supported";
  return result;
}

LinkResult RunLink(const ImportRequest &request,
                   const std::function<void(const std::string &, std::int64_t, std::int64_t)> &progress,
                   const std::function<bool()> &cancelled) {
  std::string phase = "Reading the folder...";
  // The last counts are remembered because a change of phase reports them again along with the new
  // text.
  std::int64_t done = 0, total = 0;
  ImportHooks hooks;
  hooks.phase = [&](const char *text) {
    phase = text;
    progress(phase, done, total);
  };
  // The hook answers true to continue, the reverse of `cancelled`. Both callbacks are called
  // without a test and must be set. The captured locals outlive the hooks' use, since
  // LinkLevelFolder has returned before this function ends.
  hooks.progress = [&](std::uint64_t d, std::uint64_t t) {
    done = static_cast<std::int64_t>(d);
    total = static_cast<std::int64_t>(t);
    progress(phase, done, total);
    return !cancelled();
  };
  hooks.cancelled = cancelled;
  hooks.closing = request.closing;
  return LinkLevelFolder(request.source, request.user_data, hooks, ArchiveLimits{}, request.game);
}

}  // namespace dvh
