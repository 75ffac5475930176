/*
 * Chooses from an archive's entry list which files may be stored, then reads the chosen ones
 * through the same reader. PlanFiles makes the plan of entry indices, normalised paths and sizes.
 * TakeImportedEntries hands those indices to the reader together with the texts Describe will
 * want, so it has to run before the first extraction. Describe and ArchiveSource then pull bytes
 * by index, which means the reader's entry list must stay as it was when the plan was made. A
 * refusal leaves as data: a status and text for a whole package, a listed reason for a single
 * file.
 */
#include "package_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include "dvh_file_open.h"
#include "dvh_hash.h"
#include "package_paths.h"
#include "path_safety.h"
#include "record_file.h"
#include "text_decoding.h"

namespace dvh {

namespace {

// Sixteen folders may stand above a file; one more slash refuses the whole package, not just that
// file.
constexpr std::size_t kMaxSlashes = 16;
// Bounds the list only: the count in ImportResult goes on past it.
constexpr std::size_t kMaxRefusedListed = 512;
// TakeImportedEntries and Describe must both stop at this number, or Describe would extract
// entries the reader was not told of.
constexpr std::size_t kMaxTexts = 256;
constexpr std::uint64_t kMaxTextBytes = 8388608;

bool OneOf(const std::string &type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Folds A to Z only, whatever the locale. Bytes of other letters pass unchanged, so two paths that
// differ in the case of such a letter stay distinct.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The first match gives the reason, so the order matters: a generated name is reported as such
// even when its type would be accepted, and "savegame.exe" counts as a program, not as a saved
// game.
RefusedFile RefusalOf(const std::string &path) {
  const std::string type = PathType(path);
  if (IsGeneratedPath(path)) return {path, "a name this launcher generates", false};
  if (OneOf(type, {".exe", ".dll", ".com", ".scr", ".msi", ".asi", ".so", ".sys", ".ocx", ".cpl", ".pif"}))
    return {path, "a program or library", true};
  if (OneOf(type, {".bat", ".cmd", ".ps1", ".vbs", ".js", ".wsf", ".hta", ".sh", ".lnk", ".reg", ".url", ".jar",
                   ".py"}))
    return {path, "a script or shortcut", true};
  // Searching backwards from position 0 makes this a prefix test: "SaveGame.001" matches, "my
  // savegame.001" does not.
  if (Lower(PathName(path)).rfind("savegame.", 0) == 0) return {path, "a saved game", false};
  return {path, "not level data, a text or a picture", false};
}

// Returns false so that PlanFiles can set the status and leave in one statement.
bool Refuse(ImportResult &result, ImportStatus status, std::string text) {
  result.status = status;
  result.text = std::move(text);
  return false;
}

}  // namespace

bool IsLevelPackageFile(std::string_view path) {
  const std::string type = PathType(path);
  if (type.empty()) return LevelReadmeScore(path) > 0;
  return OneOf(type, {".scn", ".grf", ".wtd", ".pid", ".swp", ".spz", ".spp", ".asa", ".asb", ".kva", ".sky",
                      ".ddf", ".smk", ".bmp", ".tga", ".dds", ".png", ".jpg", ".jpeg", ".gif", ".pcx", ".wav",
                      ".mp3", ".ogg", ".txt", ".md", ".markdown", ".nfo", ".1st", ".me", ".pdf", ".rtf", ".ini",
                      ".cfg", ".csv", ".nut"});
}

// Path checks come before the choice by type, so an unsafe name stops the package even on a file
// that would have been dropped. After a false answer, `planned` and `result` may hold what was
// gathered up to that point.
bool PlanFiles(const ArchiveReader &reader, const ArchiveLimits &limits, std::vector<PlannedFile> &planned,
               ImportResult &result) {
  std::set<std::string> files;
  std::set<std::string> folders;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < reader.entries.size(); ++i) {
    const ArchiveEntry &entry = reader.entries[i];
    std::string path;
    std::string why;
    if (!dvh::file::NormalizeRelativePath(entry.name, path, &why))
      return Refuse(result, kImportUnsafePath, why);
    if (entry.symlink) return Refuse(result, kImportUnsafePath, path);
    if (static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) > kMaxSlashes)
      return Refuse(result, kImportUnsafePath, path);
    const std::string lower = Lower(path);
    // Records each parent folder: "a/b/c.scn" adds "a" and "a/b". An archive need not list its
    // folders as entries of their own.
    for (std::size_t slash = lower.find('/'); slash != std::string::npos; slash = lower.find('/', slash + 1))
      folders.insert(lower.substr(0, slash));
    if (entry.directory) {
      folders.insert(lower);
      continue;
    }
    // Names that differ only in case would be one file on a case-insensitive file system, so the
    // second one refuses the package instead of replacing the first.
    if (!files.insert(lower).second) return Refuse(result, kImportUnsafePath, path);
    if (IsLevelPackageFile(path) && !IsGeneratedPath(path)) {
      // Asked only for files that are wanted; an entry that cannot be unpacked but is refused
      // anyway does not stop the import.
      if (entry.unsupported) return Refuse(result, kImportUnsupportedArchive, path);
      // Totals count planned files alone, and a sum equal to the limit still passes.
      if (entry.size > limits.max_entry_bytes || total + entry.size > limits.max_total_bytes)
        return Refuse(result, kImportTooLarge, path);
      total += entry.size;
      planned.push_back({i, path, entry.size});
      continue;
    }
    ++result.refused;
    if (result.refused_files.size() < kMaxRefusedListed) result.refused_files.push_back(RefusalOf(path));
  }
  // Needs the finished sets, because a folder may be listed after the file of the same name. With
  // a file "maps" and another "maps/a.scn", both could not exist on disk.
  for (const std::string &file : files)
    if (folders.count(file) != 0) return Refuse(result, kImportUnsafePath, file);
  const bool scene = std::any_of(planned.begin(), planned.end(), [](const PlannedFile &f) { return IsScenePath(f.name); });
  if (!scene) return Refuse(result, kImportNoPlayableLevel, "");
  return true;
}

// Counts the different top folders that hold scenes, ignoring case. "A/x.scn" with "B/y.scn" gives
// two and answers true; "A/x.scn" with "a/y.scn" gives one, which is enough only when an archive
// lies beside the folder. A scene at the root settles it as one package.
bool HoldsSeveralPackages(const std::vector<PlannedFile> &planned, const ArchiveReader &reader) {
  std::set<std::string> tops;
  for (const PlannedFile &file : planned) {
    if (!IsScenePath(file.name)) continue;
    const std::size_t slash = file.name.find('/');
    if (slash == std::string::npos) return false;
    tops.insert(Lower(file.name.substr(0, slash)));
  }
  // Looks in the reader's entries because archives are not a level file type and so never reach
  // the plan.
  const bool archive = std::any_of(reader.entries.begin(), reader.entries.end(), [](const ArchiveEntry &e) {
    return !e.directory && e.name.find('/') == std::string::npos && OneOf(PathType(e.name), {".zip", ".7z", ".rar"});
  });
  return tops.size() >= 2 || (tops.size() == 1 && archive);
}

namespace {

// An entry Describe reads as a text when there is room for it.
bool IsDescribedText(const ArchiveEntry &entry) {
  if (entry.directory || entry.symlink || entry.unsupported) return false;
  return LevelReadmeScore(entry.name) >= 1 ||
         OneOf(PathType(entry.name), {".txt", ".md", ".markdown", ".nfo", ".1st", ".me"});
}

}  // namespace

// Walks the entries in Describe's order with Describe's tests, and both must change together. A
// text above kMaxTextBytes uses up one of the places but is not taken, since Describe lists it
// without reading it.
ArchiveError TakeImportedEntries(ArchiveReader &reader, const std::vector<PlannedFile> &planned) {
  std::vector<std::size_t> taken;
  std::size_t texts = 0;
  for (std::size_t i = 0; i < reader.entries.size(); ++i) {
    const ArchiveEntry &entry = reader.entries[i];
    if (!IsDescribedText(entry) || texts >= kMaxTexts) continue;
    ++texts;
    if (entry.size <= kMaxTextBytes) taken.push_back(i);
  }
  // An index can appear twice here: a planned ".txt" is also a described text.
  for (const PlannedFile &file : planned) taken.push_back(file.index);
  return reader.Take(taken);
}

bool Describe(ArchiveReader &reader, ImportRecord &record, const ArchiveCancel &cancelled) {
  bool stopped = false;
  // Latches: once a cancel is seen, `stopped` stays true and the callback is not asked again.
  const auto stop = [&] { return stopped = stopped || (cancelled && cancelled()); };
  for (std::size_t i = 0; i < reader.entries.size(); ++i) {
    if (stopped) return false;
    const ArchiveEntry &entry = reader.entries[i];
    if (entry.directory) continue;
    ++record.files_found;
    if (!IsDescribedText(entry)) continue;
    if (record.texts.size() >= kMaxTexts) {
      ++record.texts_skipped;
      continue;
    }
    TextFile text;
    text.name = entry.name;
    text.size = entry.size;
    // A larger text is still recorded, by name and size, with its digest left empty.
    if (entry.size <= kMaxTextBytes) {
      std::string bytes;
      const ArchiveError error = reader.Extract(i, [&](const unsigned char *data, std::size_t size) {
        bytes.append(reinterpret_cast<const char *>(data), size);
        return bytes.size() <= kMaxTextBytes && !stop();
      });
      // The reader may meet the cancel itself, while it drops the bytes of entries not taken.
      if (error == ArchiveError::Cancelled) stopped = true;
      // When an extraction fails for another reason than a cancel, the text keeps its name and
      // size and the pass goes on.
      if (error == ArchiveError::None) {
        char hex[DVH_SHA256_HEX_SIZE];
        dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
        text.sha256 = hex;
        text.is_text = IsText(bytes);
        text.readme = LevelReadmeScore(entry.name) > 59;
      }
    }
    record.texts.push_back(std::move(text));
  }
  // Catches a cancel during the last entry, after which the check at the loop's head does not run
  // again.
  return !stopped;
}

std::vector<std::string> RefusedNames(const std::vector<RefusedFile> &refused_files) {
  std::vector<std::string> names;
  names.reserve(refused_files.size());
  for (const RefusedFile &file : refused_files) names.push_back(file.name + " - " + file.reason);
  return names;
}

// Sets the flag and never clears it, so an earlier mark survives a list without scripts.
void NoteRefused(PackageAnalysis &analysis, const std::vector<std::string> &names) {
  for (const std::string &text : names) {
    const std::string name = text.substr(0, text.find(" - "));
    if (PathType(name) == ".nut" && !IsDocumentation(name)) {
      analysis.scripts_refused = true;
      return;
    }
  }
}

// Works byte by byte, so a letter of two UTF-8 bytes becomes "__". For example "../My Map?." turns
// into ".._My Map_.", loses all before the first letter or digit, then its last dot, and ends as
// "My Map_".
std::string PackageId(std::string_view name) {
  std::string id;
  for (const char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    id.push_back(alnum || c == ' ' || c == '-' || c == '.' || c == '_' ? c : '_');
  }
  const std::size_t first = id.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  id = first == std::string::npos ? std::string() : id.substr(first);
  // Cut before the trimming below, because the cut itself can leave a space or dot at the end.
  if (id.size() > 44) id.resize(44);
  while (!id.empty() && (id.back() == ' ' || id.back() == '.')) id.pop_back();
  std::string normal;
  return dvh::file::NormalizeRelativePath(id, normal, nullptr) ? id : "level";
}

// Goes by content, not by the file's name. A file that cannot be opened or has fewer than two
// bytes also answers "zip", so the answer does not show that the archive is readable.
std::string ArchiveType(const std::filesystem::path &path) {
  char head[2] = {0, 0};
  FILE *file = dvh_fopen_regular(path.c_str(), nullptr, 0);
  const bool read = file && std::fread(head, 1, 2, file) == 2;
  if (file) std::fclose(file);
  if (!read) return "zip";
  if (head[0] == '7' && head[1] == 'z') return "7z";
  if (head[0] == 'R' && head[1] == 'a') return "rar";
  return "zip";
}

void DescribeArchive(const std::filesystem::path &path, bool is_folder, ImportRecord &record,
                     const ArchiveCancel &cancelled) {
  record.source_path = path.string();
  std::error_code ec;
  if (is_folder || !std::filesystem::is_regular_file(path, ec)) return;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return;
  record.source_size = size;
  // A cancel leaves the digest empty, as a file that cannot be read does.
  std::string digest, error;
  // HashFile is told to go on by true, the opposite sense of `cancelled`.
  const auto keep_going = [&cancelled] { return !(cancelled && cancelled()); };
  if (HashFile(path, keep_going, digest, error)) record.source_sha256 = digest;
}

PackageSource ArchiveSource(ArchiveReader &reader, const std::vector<PlannedFile> &planned,
                            const std::shared_ptr<ReadFailure> &failure) {
  // Shared by both closures below, which outlive this call; `planned` itself need not.
  auto index = std::make_shared<std::map<std::string, PlannedFile>>();
  PackageSource source;
  for (const PlannedFile &file : planned) {
    source.files.push_back({file.name, file.size});
    index->emplace(file.name, file);
  }
  ArchiveReader *archive = &reader;
  // Keeps the first failure, as later ones may only follow from it, and answers false so that a
  // reader can return it directly. `failure` must not be null.
  auto note = [failure](ArchiveError error, const std::string &path) {
    if (failure->error == ArchiveError::None) *failure = {error, path};
    return false;
  };
  // Extracts at most `count` bytes of a planned entry; the sink stops once they are there.
  auto extract = [archive](const PlannedFile &file, std::uint64_t count, std::string &out) {
    // With a count of 4 and pieces of 3 bytes, the first adds 3 and asks for more; the second has
    // room for 1, adds it and stops. `out` must start empty, or the room would be counted wrongly.
    return archive->Extract(file.index, [&out, count](const unsigned char *data, std::size_t size) {
      const std::uint64_t room = count - out.size();
      out.append(reinterpret_cast<const char *>(data), static_cast<std::size_t>(std::min<std::uint64_t>(room, size)));
      return out.size() < count;
    });
  };
  source.read = [index, note, extract](const std::string &name, std::uint64_t limit, std::string &out) {
    out.clear();
    const auto it = index->find(name);
    // An unknown name or a file above the caller's limit is answered without noting a failure: the
    // archive itself was not at fault.
    if (it == index->end() || it->second.size > limit) return false;
    const ArchiveError error = extract(it->second, limit, out);
    // Cancelled is let through because the sink stops the reader by itself once `limit` bytes are
    // there. The size check that follows then tells a whole file from a cut one.
    if (error != ArchiveError::None && error != ArchiveError::Cancelled) return note(error, name);
    if (out.size() != it->second.size) return note(ArchiveError::Damaged, name);
    return true;
  };
  source.read_head = [index, note, extract](const std::string &name, std::uint64_t count, std::string &out) {
    out.clear();
    const auto it = index->find(name);
    if (it == index->end()) return false;
    // A file shorter than `count` is no failure here; the caller gets what there is.
    const ArchiveError error = extract(it->second, count, out);
    if (error != ArchiveError::None && error != ArchiveError::Cancelled) return note(error, name);
    return true;
  };
  return source;
}

}  // namespace dvh
