/*
 * Recognises an edition from files lying anywhere in the chosen folders and installs it from them.
 * A walk lists the files under lower-case names, a profile becomes a candidate when some file has
 * its marker's name and digest, and each install-table row is then matched by size and SHA-256 to
 * a loose file or a cabinet entry. The candidate with the fewest missing files is kept, and only a
 * complete one goes on to the copy, which reads through FolderSource. One FolderIndex carries the
 * file list, the digests and the opened cabinets through both stages, so it has to outlive the
 * copy.
 */
#include "install_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "dvh_file_open.h"
#include "dvh_hash.h"
#include "install_disc.h"
#include "install_internal.h"

namespace dvh {


namespace {

using installer::PlanSource;

// Caps the regular files over all chosen folders together; odd files have a separate cap of the
// same number.
constexpr size_t kMaxIndexed = 60000;
// A chosen folder is depth 0, so folders are read down to depth 8 and those inside depth 8 are
// skipped.
constexpr int kMaxDepth = 8;
constexpr uint64_t kMaxCabinet = 512ull << 20;
constexpr uint64_t kMaxReadAll = 1ull << 30;
// Only .exe files from 1 MiB to 16 MiB, both included, are hashed for a note in the log. These
// bounds do not affect which files are matched for the install.
constexpr uint64_t kExeMin = 1ull << 20;
constexpr uint64_t kExeMax = 16ull << 20;
constexpr size_t kMaxExeNotes = 16;

// Only the base names are compared, so be.scn counts in whatever folder it lies. The names must
// stay lower-case here, because they are compared unchanged with the index's lowered names.
const char *const kDravenholtMarkers[] = {"data/be.scn", "data/menu/loader.ddf", "dravn.ttf"};

// Executables that are recognised but never installed.
struct UnusedExecutable {
  const char *sha256;
  const char *description;
};
// FIXME: the digests of these builds are edition data that is not available here; until the
// edition tables supply them these rows never match.
const UnusedExecutable kUnusedExecutables[] = {
    {nullptr, "the retail Pentium build (kelvop5.exe)"},
    {nullptr, "the retail AMD K6 build (kelvok6.exe)"},
    {nullptr, "the official Patch 1.1 executable"},
};

std::string Lowered(std::string text) {
  // The cast matters for bytes above 127, such as those of UTF-8 names: tolower is undefined for a
  // negative char.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string BaseName(const std::string &text) {
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Compares whole path components: "disc/data/be.scn" ends with "data/be.scn", but "olddata/be.scn"
// does not. An empty tail fits nothing, so a row without a source cannot fit every file.
bool EndsWithPath(const std::string &text, const std::string &tail) {
  if (tail.empty() || tail.size() > text.size()) return false;
  if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  return text.size() == tail.size() || text[text.size() - tail.size() - 1] == '/';
}

// The path keeps the spelling on disk and is what gets opened, while relative and name are lowered
// and serve for comparing and for messages.
struct IndexedFile {
  std::filesystem::path path;
  std::string relative;
  std::string name;
  uint64_t size = 0;
  // Position of the chosen folder in the caller's list; copies from an earlier folder are
  // preferred.
  uint64_t folder = 0;
};

// A named pipe, a device or a socket where a file may belong: never opened, named by what it is.
struct OddFile {
  std::string relative;
  std::string name;
  const char *kind;  // "a named pipe"
};

struct FolderIndex {
  // Asked before each entry of the walk and each step of a read; false stops them.
  std::function<bool()> keep_going;
  // FindCopy hands out pointers into this vector, so all walks must be over before the first
  // lookup; a later push_back could move the elements.
  std::vector<IndexedFile> files;
  std::vector<OddFile> odd;
  // Keyed by full path. An empty digest records a failed read, which is not tried again.
  std::map<std::string, std::string> digests;
  // Keyed by the profile's cabinet path, so profiles naming the same path share one. A null entry
  // records that no copy could be opened.
  std::map<std::string, std::shared_ptr<Cabinet>> cabinets;
  bool truncated = false;

  // Goes depth first and passes over folders it cannot list. The number is handed down unchanged,
  // so every file remembers the chosen folder it came from.
  void Walk(const std::filesystem::path &folder, const std::string &prefix, uint64_t number, int depth) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                           ec);
    if (ec) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      // This leaves only the current level; each outer level asks again before its next entry.
      if (ec || (keep_going && !keep_going())) return;
      std::error_code sec;
      const auto status = it->symlink_status(sec);
      // Links are judged by themselves and never followed, so a link back to a parent cannot make
      // the walk loop.
      if (sec || std::filesystem::is_symlink(status)) continue;
      const std::string name = Lowered(Utf8(it->path().filename()));
      const std::string relative = prefix.empty() ? name : prefix + "/" + name;
      if (std::filesystem::is_directory(status)) {
        if (depth == kMaxDepth) {
          truncated = true;
          continue;
        }
        Walk(it->path(), relative, number, depth + 1);
      } else if (std::filesystem::is_regular_file(status)) {
        if (files.size() >= kMaxIndexed) {
          truncated = true;
          return;
        }
        const uint64_t size = std::filesystem::file_size(it->path(), sec);
        if (sec) continue;
        files.push_back({it->path(), relative, name, size, number});
      } else if (struct stat st{}; odd.size() < kMaxIndexed && ::lstat(it->path().c_str(), &st) == 0) {
        odd.push_back({relative, name, dvh_file_kind(st.st_mode)});
      }
    }
  }

  // Hashes a file on first request only, since one file may be a candidate for several rows and
  // profiles. The returned reference stays valid because std::map does not move its elements when
  // others are added.
  const std::string &DigestOf(const IndexedFile &file) {
    const std::string key = Utf8(file.path);
    auto found = digests.find(key);
    if (found != digests.end()) return found->second;
    std::string digest, ignored;
    if (!HashFile(file.path, keep_going, digest, ignored)) digest.clear();
    return digests[key] = digest;
  }

  Cabinet *CabinetOf(const GameProfile &profile) {
    if (!profile.cabinet) return nullptr;
    auto found = cabinets.find(profile.cabinet);
    if (found != cabinets.end()) return found->second.get();
    // The null slot is made before the search, so a search that finds nothing is remembered and
    // not repeated for each later row.
    std::shared_ptr<Cabinet> &slot = cabinets[profile.cabinet];
    const std::string name = Lowered(BaseName(profile.cabinet));
    for (const IndexedFile &file : files) {
      // The cabinet is sought by base name in any folder. A copy that cannot be read or opened is
      // passed over for the next one, and the first that opens is kept.
      if (file.name != name || file.size > kMaxCabinet) continue;
      std::vector<uint8_t> bytes;
      std::string ignored;
      if (!installer::ReadWholeFile(file.path, kMaxCabinet, keep_going, bytes, ignored)) continue;
      auto cabinet = std::make_shared<Cabinet>();
      if (cabinet->Open(std::move(bytes), ignored)) {
        slot = std::move(cabinet);
        break;
      }
    }
    return slot.get();
  }
};

// A kind 2 row installs a file made from an executable, so what must be found is that executable,
// not a file of the installed size.
uint64_t ExpectedSize(const InstallFile &row) {
  return row.kind == 2 ? row.source_size : row.size;
}

std::string ExpectedDigest(const InstallFile &row) {
  const char *digest = row.kind == 2 ? row.source_sha256 : row.sha256;
  return digest ? digest : "";
}

// Narrows the files by size and name first, as that costs no reading, then hashes the remaining
// candidates in order of preference until one has the expected digest. Null means no exact copy
// was found; seen tells whether a file of that name was there at all.
const IndexedFile *FindCopy(FolderIndex &index, const InstallFile &row, bool &seen) {
  const std::string source = Lowered(row.source ? row.source : ""), target = Lowered(row.target);
  const std::string source_name = BaseName(source), target_name = BaseName(target);
  // Lets the data folder itself be chosen: the target "data/menu/loader.ddf" then fits the
  // relative path "menu/loader.ddf".
  const std::string tail = target.rfind("data/", 0) == 0 ? target.substr(5) : target;
  // Guest image and strings sources are accepted under any name, so a renamed executable is still
  // found by its size and digest.
  const bool any_name = row.kind == 1 || row.kind == 2;
  const uint64_t size = ExpectedSize(row);
  const std::string digest = ExpectedDigest(row);
  std::vector<const IndexedFile *> candidates;
  for (const IndexedFile &file : index.files) {
    const bool named = file.name == source_name || file.name == target_name;
    // Set before the size is compared, so that a patched file of another length is reported as
    // different and not just as missing.
    if (named) seen = true;
    if (file.size == size && (named || any_name)) candidates.push_back(&file);
  }
  auto fits = [&](const IndexedFile *file) {
    return EndsWithPath(file->relative, source) || EndsWithPath(file->relative, target) ||
           file->relative == tail;
  };
  // The order decides which copy is hashed first, not whether one is accepted. An earlier chosen
  // folder wins over a better fitting path in a later one, and the stable sort leaves equal
  // candidates in walk order.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const IndexedFile *a, const IndexedFile *b) {
    if (a->folder != b->folder) return a->folder < b->folder;
    return fits(a) && !fits(b);
  });
  // DigestOf gives "" for an unreadable file, which would otherwise equal the empty digest of a
  // row that has none.
  if (digest.empty()) return nullptr;
  for (const IndexedFile *file : candidates)
    if (index.DigestOf(*file) == digest) return file;
  return nullptr;
}

// Walks all folders, notes the executables for the log, picks the best candidate and words the
// result. The message is left alone when the match is complete.
FolderMatch Identify(FolderIndex &index, const std::vector<std::filesystem::path> &folders,
                     std::span<const GameProfile> profiles, std::string &message) {
  FolderMatch match;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(folders[i], ec);
    // One unusable folder ends the whole call. A chosen folder that is itself a symbolic link is
    // refused too, because the link's own status is asked for.
    if (ec || !std::filesystem::is_directory(status)) {
      message = "not a folder that can be read: " + Utf8(folders[i]);
      return match;
    }
    index.Walk(folders[i], "", i, 0);
  }
  if (folders.empty()) {
    if (message.empty()) message = "no folder was chosen";
    return match;
  }
  std::vector<std::string> lines;
  lines.push_back(installer::Counted(index.files.size(), "file", "files") + " in " +
                  installer::Counted(folders.size(), "folder", "folders") +
                  (index.truncated ? ", more were not read (too many or too deep)" : ""));
  size_t notes = 0;
  for (const IndexedFile &file : index.files) {
    if (file.name.size() < 4 || file.name.compare(file.name.size() - 4, 4, ".exe") != 0 ||
        file.size < kExeMin || file.size > kExeMax)
      continue;
    // Bounds the hashing done only for the log: at most 16 files of up to 16 MiB, 256 MiB in all.
    if (notes == kMaxExeNotes) break;
    ++notes;
    const std::string &digest = index.DigestOf(file);
    std::string note;
    for (const GameProfile &profile : profiles) {
      for (const InstallFile &row : profile.install_table) {
        if (row.kind == 1 && row.sha256 && digest == row.sha256)
          note = std::string("the retail executable of ") + profile.version->label +
                 ": the source of its guest image";
        else if (row.kind == 2 && row.source_sha256 && digest == row.source_sha256)
          note = std::string("the executable of ") + profile.version->label + ": the source of its game text";
        if (!note.empty()) break;
      }
      if (!note.empty()) break;
    }
    if (note.empty()) {
      for (const UnusedExecutable &exe : kUnusedExecutables)
        if (exe.sha256 && digest == exe.sha256) {
          note = std::string(exe.description) + ": not used, the port runs the retail kelvop6.exe";
          break;
        }
    }
    if (note.empty())
      note = "not a retail executable this port knows (" + std::to_string(file.size) + " bytes, SHA-256 " +
             digest + "): not used";
    lines.push_back(file.relative + ": " + note);
  }
  struct Candidate {
    const GameProfile *profile;
    std::vector<PlannedInstallFile> files;
    std::vector<std::string> missing, different;
  };
  std::optional<Candidate> kept;
  for (const GameProfile &profile : profiles) {
    // A profile without a marker or its digest cannot be recognised, however many of its files are
    // present.
    if (!profile.marker || !profile.marker_sha256) continue;
    const std::string marker = Lowered(BaseName(profile.marker));
    bool candidate = false;
    for (const IndexedFile &file : index.files)
      if (file.name == marker && index.DigestOf(file) == profile.marker_sha256) {
        candidate = true;
        break;
      }
    if (!candidate) continue;
    Candidate c{&profile, {}, {}, {}};
    for (const InstallFile &row : profile.install_table) {
      // Leaves the match without a profile, as after a failed search, so the caller has to test
      // for a cancel before it reads the match.
      if (index.keep_going && !index.keep_going()) return match;
      PlannedInstallFile planned;
      planned.row = &row;
      bool seen = false;
      // A loose copy is preferred to the cabinet, which is therefore opened only once a cabinet
      // row has no loose copy.
      if (const IndexedFile *copy = FindCopy(index, row, seen)) {
        planned.source_path = copy->path;
      } else if (row.in_cabinet == 1) {
        if (Cabinet *cabinet = index.CabinetOf(profile)) {
          const CabinetFile *entry = row.source ? cabinet->Find(row.source) : nullptr;
          std::vector<uint8_t> bytes;
          std::string ignored;
          // The size is compared before Read, so an entry that cannot match is not unpacked into
          // memory.
          if (entry && entry->size == ExpectedSize(row) && cabinet->Read(*entry, bytes, ignored)) {
            char hex[DVH_SHA256_HEX_SIZE];
            dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
            // A row without a digest yields "", which never equals the 64 digits in hex, so it
            // stays missing.
            if (ExpectedDigest(row) == hex) planned.cabinet_file = entry;
          }
        }
      }
      if (planned.source_path.empty() && !planned.cabinet_file) {
        c.missing.push_back(row.target);
        // The different list is thus a subset of the missing one, and the message can speak of "of
        // them".
        if (seen) c.different.push_back(row.target);
      }
      // Added even when no source was found, which keeps one planned file per row in table order.
      c.files.push_back(std::move(planned));
    }
    // The comparison is strict, so on a tie the earlier profile stays: with 3, 3 and 1 files
    // missing, the third replaces the first and the second never does.
    if (!kept || c.missing.size() < kept->missing.size()) kept = std::move(c);
  }
  if (kept) {
    match.profile = kept->profile;
    match.files = std::move(kept->files);
    match.missing = std::move(kept->missing);
    match.different = std::move(kept->different);
    // The planned files point at entries of these cabinets, so the match shares their ownership
    // and remains usable after the index is gone.
    for (auto &[path, cabinet] : index.cabinets)
      if (cabinet) match.cabinets.push_back(cabinet);
    if (!match.missing.empty()) {
      match.status = InstallStatus::Incomplete;
      std::string list;
      // Names at most six files: with 9 missing, the list shows six and ends in " and 3 more".
      for (size_t i = 0; i < match.missing.size() && i < 6; ++i) list += (i ? ", " : "") + match.missing[i];
      if (match.missing.size() > 6) list += " and " + std::to_string(match.missing.size() - 6) + " more";
      message = std::string(match.profile->version->label) + ": " + std::to_string(match.missing.size()) +
                (match.missing.size() == 1 ? " of its files is not in these folders ("
                                           : " of its files are not in these folders (") +
                list + ")";
      if (!match.different.empty())
        message +=
            "; " + std::to_string(match.different.size()) +
            (match.different.size() == 1 ? " of them is there with other contents (patched or modified)"
                                         : " of them are there with other contents (patched or modified)");
      // A pipe or a device by a missing file's name is what stands there, not a file gone.
      size_t named = 0;
      for (const std::string &target : match.missing) {
        const std::string target_name = Lowered(BaseName(target));
        for (const OddFile &file : index.odd) {
          // The count runs over all missing files together, so at most six such notes are added to
          // the message.
          if (file.name != target_name || named == 6) continue;
          message += "; " + file.relative + ": the file cannot be opened: is " + file.kind;
          ++named;
        }
      }
      if (std::find(match.missing.begin(), match.missing.end(), "guest.img") != match.missing.end())
        message += ". The retail setup/kelvop6.exe of the disc is needed for the game itself";
      message += ". Add the folder of the original disc to complete it";
    }
  } else {
    // No marker matched by digest. A file with a known marker name still shows that game data is
    // present, which separates UnsupportedBuild from NoGameFiles.
    bool fingerprinted = false;
    for (const char *marker : kDravenholtMarkers) {
      const std::string name = BaseName(marker);
      for (const IndexedFile &file : index.files) {
        if (file.name != name) continue;
        fingerprinted = true;
        lines.push_back(file.relative + ": " + std::to_string(file.size) + " bytes, SHA-256 " +
                        index.DigestOf(file));
      }
    }
    // Editions without a marker digest could not have been recognised above, so the log gets a
    // line for each.
    for (const GameProfile &profile : profiles)
      if (!profile.marker_sha256 || !*profile.marker_sha256)
        lines.push_back(installer::UnverifiableLine(profile));
    if (fingerprinted) {
      match.status = InstallStatus::UnsupportedBuild;
      message =
          "these folders hold no known version's data files: an unsupported Dravenholt build; its "
          "fingerprints "
          "are in the log";
    } else {
      match.status = InstallStatus::NoGameFiles;
      message = "no Dravenholt game files were found in these folders";
    }
  }
  match.lines = std::move(lines);
  return match;
}

// Gives InstallPlan the bytes of the planned files. It holds only references, and its cabinet
// lookups are answered from the index filled during identification.
class FolderSource : public PlanSource {
 public:
  FolderSource(FolderIndex &index_, const GameProfile &profile_) : index(index_), profile(profile_) {}

  // A planned file has either a loose path or a cabinet entry, and an empty path is what sends it
  // to the cabinet.
  bool Extract(const PlannedInstallFile &file, const std::filesystem::path &target,
               const std::function<bool(uint64_t)> &progress, std::string &digest,
               std::string &error) override {
    if (!file.source_path.empty())
      return installer::CopyHashed(file.source_path, target, progress, digest, error);
    Cabinet *cabinet = index.CabinetOf(profile);
    if (cabinet && file.cabinet_file)
      return installer::ExtractCabinet(*cabinet, *file.cabinet_file, target, progress, digest, error);
    return false;
  }

  bool ExtractTogether(const PlannedInstallFile *const *files, const std::filesystem::path *const *targets, size_t n,
                       const std::function<bool(uint64_t)> &progress, std::string *digests,
                       std::string &error) override {
    std::vector<const std::filesystem::path *> from(n);
    for (size_t i = 0; i < n; ++i) {
      // The joint copy takes loose files only, so a single cabinet entry sends the whole batch to
      // the base class.
      if (files[i]->source_path.empty())
        return PlanSource::ExtractTogether(files, targets, n, progress, digests, error);
      from[i] = &files[i]->source_path;
    }
    return installer::CopyHashedTogether(from.data(), targets, n, progress, digests, error);
  }

  bool ReadAll(const PlannedInstallFile &file, std::vector<uint8_t> &bytes, std::string &error) override {
    if (!file.source_path.empty())
      return installer::ReadWholeFile(file.source_path, kMaxReadAll, index.keep_going, bytes, error);
    Cabinet *cabinet = index.CabinetOf(profile);
    if (cabinet && file.cabinet_file) return cabinet->Read(*file.cabinet_file, bytes, error);
    return false;
  }

  FolderIndex &index;
  const GameProfile &profile;
};

}  // namespace

FolderMatch IdentifyFolders(const std::vector<std::filesystem::path> &folders,
                            std::span<const GameProfile> profiles, std::string &message) {
  // No keep_going is set here, so this identification runs to its end. The index dies on return,
  // while the match keeps its own paths and shares the cabinets.
  FolderIndex index;
  return Identify(index, folders, profiles, message);
}

// Identifies first and copies last: a cancel, an unknown edition, an existing install, missing
// files or a badly placed source folder each return before InstallPlan is called.
InstallResult InstallFromFolders(const std::vector<std::filesystem::path> &folders,
                                 const std::filesystem::path &root, const InstallHooks &hooks,
                                 std::span<const GameProfile> profiles) {
  using namespace installer;
  auto stage = [&](const char *text) {
    if (hooks.stage) hooks.stage(text);
  };
  auto log = [&](const std::string &line) {
    if (hooks.log) hooks.log(line);
  };
  InstallResult result;
  // The walk and the reads before the copy stop at a cancel as the copy does.
  CancelCheck cancel(hooks);
  auto cancelled = [&] {
    result.status = InstallStatus::Cancelled;
    result.message = "cancelled";
    return result;
  };
  stage("Reading the folders...");
  for (const std::filesystem::path &folder : folders) log("game folder " + Utf8(folder));
  stage("Identifying the game version...");
  FolderIndex index;
  // Must be set before Identify, because the walk, the hashing and the cabinet reads all ask it.
  index.keep_going = cancel.Function();
  std::string message;
  FolderMatch match = Identify(index, folders, profiles, message);
  // A cancelled search leaves a partial match, which would otherwise be reported as an unknown
  // edition or as missing files.
  if (cancel.stopped) return cancelled();
  for (const std::string &line : match.lines) log("game folder: " + line);
  if (!match.profile) {
    result.status = match.status;
    result.message = message;
    result.lines = std::move(match.lines);
    return result;
  }
  const GameProfile &profile = *match.profile;
  log(std::string("identified ") + profile.version->label + " (" + profile.version->id + ")");
  // Comes before the test for missing files, so an edition already in place is reported as such
  // even when the chosen folders are incomplete.
  if (std::optional<InstallResult> done = AlreadyInstalled(root, profiles, profile, hooks)) return *done;
  if (!match.missing.empty()) {
    result.status = InstallStatus::Incomplete;
    result.message = message;
    result.profile = &profile;
    result.missing = match.missing;
    result.lines = match.lines;
    for (const std::string &target : match.missing) log("game folder: missing " + target);
    return result;
  }
  const std::filesystem::path folder = VersionFolder(root, profile);
  // Every chosen folder is tested, not just those that supplied files, and the message carries the
  // path of the first one refused.
  for (const std::filesystem::path &chosen : folders) {
    if (WithinInstallPlaces(chosen, folder)) {
      result.status = InstallStatus::ImageInsideGameFolder;
      result.message = Utf8(chosen);
      return result;
    }
  }
  uint64_t total = 0;
  // Counts the bytes to be read: a strings row adds the size of its source executable, not that of
  // the smaller or larger file made from it.
  for (const PlannedInstallFile &file : match.files) total += ExpectedSize(*file.row);
  FolderSource source(index, profile);
  cancel.total = total;  // the executables read whole come first in the copy, at 0 of total
  result = InstallPlan(
      source, match.files, profile, {root, folder, profiles}, total, hooks, InstallStatus::CopyFailed,
      [](const std::string &list) {
        return list + " changed while they were copied. Nothing was installed; import the folder again";
      });
  // A read stopped by a cancel can come back as a failed copy, so any other status is replaced by
  // Cancelled here.
  if (cancel.stopped && result.status != InstallStatus::Cancelled) return cancelled();
  if (result.status == InstallStatus::Installed || result.status == InstallStatus::AlreadyInstalled)
    result.message = std::string(profile.version->label) + ", from " +
                     installer::Counted(folders.size(), "folder", "folders");
  return result;
}

}  // namespace dvh
