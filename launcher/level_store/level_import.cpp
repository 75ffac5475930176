#include "level_import.h"

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>

#include "analyze_package.h"
#include "archive_spool.h"
#include "folder_source.h"
#include "import_log.h"
#include "import_record.h"
#include "import_status.h"
#include "level_issues.h"
#include "level_scenes.h"
#include "level_staging.h"
#include "level_verdicts.h"
#include "package_manifest.h"
#include "package_plan.h"
#include "path_safety.h"
#include "runtime_map.h"
#include "store_folders.h"
#include "store_records.h"

namespace dvh {
namespace {

namespace fs = std::filesystem;

// The source of one import.
struct ImportSource {
  ArchiveReader *reader = nullptr;  // kept alive by the caller
  std::string id_name;              // what the package id is made from
  std::string type;                 // "zip", "7z", "rar" or "folder"
  std::string name;                 // the archive's file name or the folder's name
  fs::path path;
};

// Tells the verdict hook `result`, then hands it back.
ImportResult TellVerdict(const ImportHooks &hooks, ImportResult result) {
  if (hooks.verdict) hooks.verdict(result);
  return result;
}

// The outcome of a source that could not be opened at all; the caller tells it.
ImportResult UnopenedResult(ImportStatus status, const std::string &type, const std::string &name,
                            const fs::path &path, const ImportHooks &hooks) {
  ImportRecord record;
  record.source_type = type;
  record.source_name = name;
  if (status != kImportCancelled) DescribeArchive(path, type == "folder", record, hooks.cancelled);
  record.status = status;
  ImportResult result;
  result.status = status;
  result.log = ImportLog(record);
  return result;
}

// The same, told to the verdict hook.
ImportResult TellUnopened(ImportStatus status, const std::string &type, const std::string &name,
                          const fs::path &path, const ImportHooks &hooks) {
  return TellVerdict(hooks, UnopenedResult(status, type, name, path, hooks));
}

// What PlanFiles made of the source: its verdict, the planned files and the refusals.
struct Plan {
  bool ok = false;
  std::vector<PlannedFile> files;
  ImportResult result;
};

// The work of an import; fills `record` for the import log. The staging folder is made in
// `staging_slot`, left to the caller, who removes it after the verdict unless it was published.
ImportResult Install(const ImportSource &source, const fs::path &user_data, const ImportHooks &hooks,
                     const fs::path &game, const Plan &plan, ImportRecord &record,
                     std::optional<Staging> &staging_slot) {
  ImportResult working = plan.result;
  const std::vector<PlannedFile> &planned = plan.files;
  const auto fail = [&](ImportStatus status, std::string text) {
    working.status = status;
    working.text = std::move(text);
    return working;
  };
  for (const PlannedFile &file : planned) record.accepted.push_back(file.name);
  if (!plan.ok) return working;
  if (source.type == "folder" && HoldsSeveralPackages(planned, *source.reader)) return fail(kImportSeveralLevels, "");

  const fs::path levels = CustomLevelsDir(user_data);
  Staging &staging = staging_slot.emplace(levels, ".import-", hooks.closing);
  StagedCopy copy;
  if (!CopyPlanned(*source.reader, planned, levels, hooks, hooks.free_space, staging, copy, working)) return working;

  PackageManifest manifest;
  const std::vector<PackageFile> &files = copy.files;  // the staged folder as the check listed it
  PackageSource package = FolderSource(staging.path(), files);
  // The analysis reads the staged copy file by file: a cancel makes every later read fail.
  bool stopped = false;
  const auto asked = [&] { return stopped = stopped || (hooks.cancelled && hooks.cancelled()); };
  for (auto *read : {&package.read, &package.read_head}) {
    *read = [asked, inner = *read](const std::string &name, std::uint64_t limit, std::string &out) {
      return !asked() && inner(name, limit, out);
    };
  }
  manifest.analysis = AnalyzePackage(package);
  manifest.origin.source_type = source.type;
  manifest.origin.source_name = source.name;
  manifest.origin.source_hash = HashOf(copy.digests);
  manifest.origin.refused_files = RefusedNames(working.refused_files);
  manifest.origin.imported_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  NoteRefused(manifest.analysis, manifest.origin.refused_files);

  record.package_id = PackageId(source.id_name);
  record.analysis = manifest.analysis;
  record.scenes = ScenesOf(manifest.analysis, package, game, staging.path());
  FinishAnalysis(manifest.analysis, package, record.scenes);
  record.analysis = manifest.analysis;
  if (!game.empty()) manifest.missing_required = MissingOf(record.scenes);
  manifest.level_status = VerdictsOf(record.scenes);
  // Asked once more: a cancel after the analysis's last read is still a cancel.
  if (asked()) return fail(kImportCancelled, "");

  working.status = Judge(manifest.analysis, record.scenes, working);
  if (working.status != kImportInstalled) return working;
  std::string why;
  if (!RuntimeIsSafe(manifest.analysis, files, why)) return fail(kImportUnsafePath, why);

  const std::string duplicate =
      FindDuplicate(levels, staging.path(), copy.sizes, manifest.origin.source_hash, hooks.cancelled, &stopped);
  if (stopped) return fail(kImportCancelled, "");
  if (!duplicate.empty()) {
    working.package_id = duplicate;
    return fail(kImportAlreadyInstalled, duplicate);
  }
  std::string id;
  const bool free = FreeId(levels, PackageId(source.id_name), id);
  manifest.package_id = id;
  if (!free) return fail(kImportWriteFailed, id);
  if (!WriteRecords(staging.path(), staging.path(), manifest)) return fail(kImportWriteFailed, id);
  if (!staging.Publish(levels / id)) return fail(kImportWriteFailed, id);

  working.status = kImportInstalled;
  working.package_id = id;
  working.files_count = planned.size();
  return working;
}

ImportResult Import(const ImportSource &source, const fs::path &user_data, const ImportHooks &hooks,
                    const ArchiveLimits &limits, const fs::path &game) {
  ImportRecord record;
  record.source_type = source.type;
  record.source_name = source.name;
  DescribeArchive(source.path, source.type == "folder", record, hooks.cancelled);
  ImportResult result;
  // Removed with everything in it unless published, after the verdict: the caller's reader and
  // its spool go after it too.
  std::optional<Staging> staging;
  Plan plan;
  plan.ok = PlanFiles(*source.reader, limits, plan.files, plan.result);
  const ArchiveError taken = TakeImportedEntries(*source.reader, plan.files);
  if (taken != ArchiveError::None)
    result.status = ArchiveErrorStatus(static_cast<std::int32_t>(taken));
  else if (!Describe(*source.reader, record, hooks.cancelled))
    result.status = kImportCancelled;
  else
    result = Install(source, user_data, hooks, game, plan, record, staging);
  if (!result.package_id.empty()) record.package_id = result.package_id;
  record.refused = result.refused_files;
  record.status = result.status;
  record.text = result.text;
  result.log = ImportLog(record);
  return TellVerdict(hooks, std::move(result));
}

}  // namespace

ImportResult ImportLevelArchive(const fs::path &archive, const fs::path &user_data, const ImportHooks &hooks,
                                const ArchiveLimits &limits, const fs::path &game) {
  if (hooks.phase) hooks.phase("Reading the package...");
  const std::string name = dvh::file::Utf8Path(archive.filename());
  ArchiveError error = ArchiveError::None;
  const std::unique_ptr<ArchiveReader> reader =
      OpenArchive(archive, limits, error, hooks.cancelled, hooks.closing);
  if (!reader)
    return TellUnopened(ArchiveErrorStatus(static_cast<std::int32_t>(error)), "archive", name, archive,
                        hooks);
  ImportSource source;
  source.reader = reader.get();
  source.id_name = dvh::file::Utf8Path(archive.stem());
  source.type = ArchiveType(archive);
  source.name = name;
  source.path = archive;
  return Import(source, user_data, hooks, limits, game);
}

ImportResult ImportLevelFolder(const fs::path &folder, const fs::path &user_data, const ImportHooks &hooks,
                               const ArchiveLimits &limits, const fs::path &game) {
  if (hooks.phase) hooks.phase("Reading the package...");
  const fs::path levels = CustomLevelsDir(user_data);
  const std::string name = FolderName(folder);
  const auto unopened = [&](ImportStatus status) {
    return TellUnopened(status, "folder", name, folder, hooks);
  };
  std::error_code ec;
  // The store's own folder is never a package, nor is a folder around it.
  if (dvh::file::PathIsWithin(folder, levels)) return unopened(kImportUnsafePath);
  if (!fs::is_directory(folder, ec))
    return unopened(dvh::file::PathIsWithin(levels, folder) ? kImportUnsafePath : kImportUnreadable);
  if (dvh::file::PathIsWithin(levels, folder)) return unopened(kImportUnsafePath);
  ArchiveError error = ArchiveError::None;
  const std::unique_ptr<ArchiveReader> reader = OpenFolder(folder, limits, error, OddFiles::Refuse, hooks.cancelled);
  if (!reader && error == ArchiveError::Unsupported) {
    // A folder is no archive: what the reader could not take is named, with what it is.
    const UnreadableEntry odd = OddFileOf(folder);
    if (!odd.name.empty()) {
      ImportResult result = UnopenedResult(kImportUnreadable, "folder", name, folder, hooks);
      result.text = odd.name;
      result.odd_kind = odd.kind;
      result.log.push_back(OddFileLine(odd));
      return TellVerdict(hooks, std::move(result));
    }
  }
  if (!reader) return unopened(ArchiveErrorStatus(static_cast<std::int32_t>(error)));
  ImportSource source;
  source.reader = reader.get();
  source.id_name = name;
  source.type = "folder";
  source.name = name;
  source.path = folder;
  return Import(source, user_data, hooks, limits, game);
}

void CleanImportLeftovers(const fs::path &user_data) {
  CleanLevelStaging(user_data);
  // A spool is otherwise swept only by the first 7z read of a process, maybe never.
  ArchiveSpool::RemoveStale();
}

std::string ArchiveSha256(const fs::path &path) {
  return Sha256File(path);
}

ImportResult RunImport(const ImportRequest &request,
                       const std::function<void(const std::string &, std::int64_t, std::int64_t)> &progress,
                       const std::function<bool()> &cancelled) {
  std::string phase = "Reading the package...";
  ImportProgress value;
  progress(phase, 0, 1000);
  ImportHooks hooks;
  hooks.phase = [&](const char *text) {
    phase = text;
    value.Phase(phase);
    progress(phase, value.value, 1000);
  };
  hooks.progress = [&](std::uint64_t done, std::uint64_t total) {
    value.Bytes(done, total);
    progress(phase, value.value, 1000);
    return !cancelled();
  };
  hooks.cancelled = cancelled;
  hooks.verdict = request.verdict;
  hooks.closing = request.closing;
  const ArchiveLimits limits{};
  ImportResult result = request.is_folder
                            ? ImportLevelFolder(request.source, request.user_data, hooks, limits, request.game)
                            : ImportLevelArchive(request.source, request.user_data, hooks, limits, request.game);
  if (result.status == kImportInstalled) progress(phase, 1000, 1000);
  return result;
}

}  // namespace dvh
