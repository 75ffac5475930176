/*
 * Works out what importing a package would give and prints the answer, without installing it.
 * AnalyzeLevelSource opens the source, plans its files, analyses them through the reader and
 * judges the outcome; dvh_analyze_custom_level turns that into console output and an exit code. An
 * ImportRecord is filled alongside the result, and ImportLog makes the log from it, so the record
 * must be complete before each such call. A stop on the way returns with a status but no report
 * and no JSON.
 */
#include "analyze_level.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include "analysis_report.h"
#include "analyze_package.h"
#include "dvh_log_text.h"
#include "folder_source.h"
#include "import_log.h"
#include "import_record.h"
#include "level_issues.h"
#include "level_scenes.h"
#include "level_verdicts.h"
#include "package_manifest.h"
#include "package_plan.h"
#include "runtime_map.h"
#include "store_folders.h"
#include "path_safety.h"
#include "utf8.h"

namespace dvh {

namespace {

// The status a reader's error stands for; 5 for any error outside the reader's own codes.
ImportStatus FailureStatus(ArchiveError error) {
  const int code = static_cast<int>(error);
  return code >= 1 && code <= 6 ? ArchiveErrorStatus(code) : kImportDamaged;
}

}  // namespace

std::string TerminalText(const std::string &text, bool one_line) {
  // The log's escaping, a piece at a time: the report's own line ends stay line ends, and a NUL,
  // which would end the escape's C string, is shown as the escape shows other controls.
  const std::string_view stops = one_line ? std::string_view("\0", 1) : std::string_view("\n\0", 2);
  std::string out;
  std::string shown;
  for (std::size_t at = 0;;) {
    // The position after a stop is at most the text's length, so a text ending in a line end just
    // yields one last empty piece and the loop returns.
    const std::size_t end = text.find_first_of(stops, at);
    const std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    shown.resize(4 * piece.size() + 1);  // "\xHH" for every byte at most
    // Cuts the buffer to the length the escape returned, dropping the unused room and the ending
    // NUL.
    shown.resize(dvh_log_escape(piece.c_str(), shown.data(), shown.size()));
    out += shown;
    if (end == std::string::npos) return out;
    // With `one_line` a line end is no stop: it stays inside the piece for the escape, and only a
    // NUL gets here.
    out += text[end] == '\n' ? "\n" : "\\x00";
    at = end + 1;
  }
}

std::string ResultDetail(const ImportResult &result) {
  // When odd_kind is set, the text is only the entry's name, and OddFileText makes the sentence
  // from both.
  return result.odd_kind.empty() ? result.text : OddFileText({result.text, result.odd_kind});
}

AnalysisResult AnalyzeLevelSource(const std::filesystem::path &source, const std::filesystem::path &game,
                                  const ArchiveLimits &limits) {
  AnalysisResult out;
  std::error_code ec;
  // The error_code form does not throw. A path that cannot be examined counts as no folder and
  // goes on to OpenArchive, which reports the failure.
  const bool is_folder = std::filesystem::is_directory(source, ec);
  ArchiveError error = ArchiveError::None;
  std::unique_ptr<ArchiveReader> reader =
      is_folder ? OpenFolder(source, limits, error) : OpenArchive(source, limits, error);
  if (!reader && is_folder && error == ArchiveError::Unsupported) {
    // A folder is no archive: what the reader could not take is named as Import Folder names it.
    const UnreadableEntry odd = OddFileOf(source);
    // An empty name means no odd entry was found, and the reader's own error is reported below.
    if (!odd.name.empty()) {
      out.source_type = "folder";
      out.result.status = kImportUnreadable;
      out.result.text = odd.name;
      out.result.odd_kind = odd.kind;
      out.result.log.push_back(OddFileLine(odd));
      return out;
    }
  }
  if (!reader) {
    out.result.status = ArchiveErrorStatus(static_cast<int>(error));
    return out;
  }

  ImportRecord record;
  record.source_type = is_folder ? "folder" : ArchiveType(source);
  record.source_name = source.filename().string();
  DescribeArchive(source, is_folder, record);
  out.source_type = record.source_type;
  out.source_sha256 = record.source_sha256;
  out.source_size = record.source_size;
  std::vector<PlannedFile> planned;
  ImportResult planning;
  const bool plan_ok = PlanFiles(*reader, limits, planned, planning);
  // This runs before plan_ok is looked at, so an error here takes precedence over a refusal by the
  // plan.
  if (const ArchiveError taken = TakeImportedEntries(*reader, planned); taken != ArchiveError::None) {
    out.result.status = ArchiveErrorStatus(static_cast<int>(taken));
    record.status = out.result.status;
    out.result.log = ImportLog(record);
    return out;
  }
  Describe(*reader, record);

  // Replaces the whole result, so whatever must last has to be set after this line. It brings in
  // the plan's status, text and refused files.
  out.result = std::move(planning);
  const bool several = plan_ok && is_folder && HoldsSeveralPackages(planned, *reader);
  if (!plan_ok || several) {
    if (several) {
      // The plan itself succeeded here, so its status and text have to give way to this refusal.
      out.result.status = kImportSeveralLevels;
      out.result.text.clear();
    }
    for (const PlannedFile &file : planned) record.accepted.push_back(file.name);
    record.refused = out.result.refused_files;
    record.status = out.result.status;
    record.text = out.result.text;
    out.result.log = ImportLog(record);
    return out;
  }

  // Shared with the package source so that a failed read inside the passes below can be seen here
  // afterwards; unread() checks it.
  auto failure = std::make_shared<ReadFailure>();
  const PackageSource package = ArchiveSource(*reader, planned, failure);

  PackageManifest manifest;
  // An archive is named after its file without the last extension, so "a.b.zip" hands "a.b" to
  // PackageId.
  manifest.package_id = PackageId(is_folder ? FolderName(source) : source.stem().string());
  manifest.origin.source_type = record.source_type;
  manifest.origin.source_name = record.source_name;
  manifest.origin.refused_files = RefusedNames(out.result.refused_files);
  manifest.analysis = AnalyzePackage(package);
  // Must follow AnalyzePackage, whose result replaces the whole analysis and would wipe the notes.
  NoteRefused(manifest.analysis, manifest.origin.refused_files);

  out.result.files_count = planned.size();
  out.result.package_id = manifest.package_id;
  record.package_id = manifest.package_id;
  for (const PackageFile &file : package.files) record.accepted.push_back(file.name);
  record.refused = out.result.refused_files;
  // The record takes the analysis once it is finished; a failure before that empties it.
  record.scenes = ScenesOf(manifest.analysis, package, game, {});

  // A package whose files could not all be read would fail its import the same way.
  auto unread = [&] {
    if (failure->error == ArchiveError::None) return false;
    record.scenes.clear();
    out.result.status = FailureStatus(failure->error);
    out.result.text = failure->path;
    record.status = out.result.status;
    record.text = out.result.text;
    out.result.log = ImportLog(record);
    return true;
  };
  // Checked before FinishAnalysis, so that scenes built from incomplete reads are neither finished
  // nor judged.
  if (unread()) return out;

  FinishAnalysis(manifest.analysis, package, record.scenes);
  // The finishing pass reads the map pictures, which the import would copy too.
  if (unread()) return out;
  // Copied only now, because FinishAnalysis may still change the analysis that the log reports.
  record.analysis = manifest.analysis;
  // Without a game folder there is nothing to compare against, so the list stays empty instead of
  // naming files as missing.
  if (!game.empty()) manifest.missing_required = MissingOf(record.scenes);
  manifest.level_status = VerdictsOf(record.scenes);

  out.result.status = Judge(manifest.analysis, record.scenes, out.result);
  std::string why;
  // Only a package that Judge would let in is checked further, so an earlier refusal keeps its own
  // status and text.
  if (out.result.status == kImportInstalled && !RuntimeIsSafe(manifest.analysis, package.files, why)) {
    out.result.status = kImportUnsafePath;
    out.result.text = why;
  }
  record.status = out.result.status;
  record.text = out.result.text;
  out.result.log = ImportLog(record);
  // A package refused by Judge still gets its report and JSON. Both are made before the analysis
  // is moved out of the manifest, just as the log is made before the scenes leave the record.
  out.report = AnalysisReport(manifest);
  out.manifest_json = ManifestJson(manifest);
  out.analysis = std::move(manifest.analysis);
  out.scenes = std::move(record.scenes);
  out.files = package.files;
  return out;
}


}  // namespace dvh

namespace {

void Print(std::FILE *stream, const std::string &text) {
  const std::string clean = dvh::TerminalText(text);
  // Written by length, with the package's control bytes already escaped; the line ends of the
  // report stay.
  std::fwrite(clean.data(), 1, clean.size(), stream);
}

}  // namespace

extern "C" int dvh_analyze_custom_level(const char *package, const char *game, int json) {
  const dvh::AnalysisResult analysis = dvh::AnalyzeLevelSource(
      dvh::file::PathFromUtf8(package), game ? dvh::file::PathFromUtf8(game) : std::filesystem::path(),
      dvh::ArchiveLimits{});
  const dvh::ImportResult &result = analysis.result;
  if (json) {
    std::fwrite(analysis.manifest_json.data(), 1, analysis.manifest_json.size(), stdout);
  } else {
    Print(stdout, analysis.report);
    if (!result.log.empty()) {
      std::string log = "\nImport log\n";
      for (const std::string &line : result.log) log += "  " + line + "\n";
      Print(stdout, log);
    }
  }
  // kImportInstalled stands here for "can be installed"; nothing has been copied.
  const int code = result.status == dvh::kImportInstalled ? 0 : 1;
  // Flushed before the result line, which may go to stderr, so that the two keep their order when
  // both streams end in one place.
  std::fflush(stdout);
  // The JSON of a package that can be installed says it all; otherwise the result line is due.
  if (json && !analysis.manifest_json.empty() && code == 0) return 0;
  std::string line = "\nResult: ";
  line += code == 0 ? "can be installed" : dvh::ImportStatusTitle(result.status);
  const std::string detail = dvh::ResultDetail(result);
  if (!detail.empty()) line += ": " + detail;
  line += "\n";
  // In JSON mode the line goes to stderr, leaving stdout with nothing but the JSON.
  Print(json ? stderr : stdout, line);
  std::fflush(stdout);
  return code;
}
