/*
 * Installs a game from a disc image into its version folder. A profile is chosen by the digest of
 * a marker file and by a plan in which the files found have the expected sizes; InstallFromIso
 * then builds the plan again and hands it to the copy. A cancel makes reads fail much as damage
 * does, so the shared cancel check is asked before such a failure is reported. Results point into
 * the caller's profiles, which must outlive them.
 */
#include "install_disc.h"

#include <strings.h>

#include <map>

#include "dvh_hash.h"
#include "install_internal.h"

namespace dvh {

using installer::UnverifiableLine;

namespace {

// Looked up only when no profile matches, to tell an unknown build of the game from an unrelated
// disc and to report fingerprints. One of them being present is enough.
const char *const kDravenholtMarkers[] = {"data/be.scn", "data/menu/loader.ddf", "dravn.ttf"};

void Stage(const InstallHooks &hooks, const char *text) {
  if (hooks.stage) hooks.stage(text);
}

void Log(const InstallHooks &hooks, const std::string &line) {
  if (hooks.log) hooks.log(line);
}

std::string Quoted(const std::string &text) {
  return "\"" + text + "\"";
}

}  // namespace

namespace installer {

std::string UnverifiableLine(const GameProfile &profile) {
  return std::string(profile.version->label) +
         ": this build carries no SHA-256 values for its files, so it cannot be recognised or verified";
}

// Requires a digest of the installed file in each row, and for kind 2 also one of the source it is
// made from. Null and empty both count as missing, and the first such row ends the check.
bool Verifiable(const GameProfile &profile, std::string &error) {
  for (const InstallFile &row : profile.install_table) {
    const char *digest = row.kind == 2 ? row.source_sha256 : row.sha256;
    if (!row.sha256 || !*row.sha256 || !digest || !*digest) {
      error = std::string(profile.version->label) + ": this build carries no SHA-256 value for " +
              row.target + ", so the installed copy cannot be verified";
      return false;
    }
  }
  return true;
}

}  // namespace installer

namespace {}  // namespace

std::filesystem::path VersionFolder(const std::filesystem::path &root, const GameProfile &profile) {
  return root / "versions" / profile.version->id;
}

// A profile without a cabinet succeeds and leaves cabinet as it was; callers then pass null to
// PlanInstall instead of the unopened object.
bool OpenCabinet(IsoImage &image, const GameProfile &profile, Cabinet &cabinet, std::string &error) {
  if (!profile.cabinet) return true;
  const IsoFile *file = image.Find(profile.cabinet);
  if (!file) {
    error = std::string("the disc has no ") + profile.cabinet;
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!image.ReadAll(*file, bytes, error)) return false;
  return cabinet.Open(std::move(bytes), error);
}

// Matches each table row to a file on the disc or in the cabinet by name and size, without reading
// contents. An empty plan is the failure signal, so a partly built one is dropped on error. The
// plan points to the table rows and into the cabinet's list, so both must outlive it.
std::vector<PlannedInstallFile> PlanInstall(const IsoImage &image, const Cabinet *cabinet,
                                     const GameProfile &profile, std::string &error) {
  std::vector<PlannedInstallFile> plan;
  for (const InstallFile &row : profile.install_table) {
    PlannedInstallFile file;
    file.row = &row;
    if (row.in_cabinet) {
      if (cabinet) file.cabinet_file = cabinet->Find(row.source);
    } else {
      file.disc_file = image.Find(row.source);
    }
    const bool found = file.disc_file || file.cabinet_file;
    const uint64_t size = file.disc_file      ? file.disc_file->size
                          : file.cabinet_file ? file.cabinet_file->size
                                              : 0;
    if (!found) {
      // These rows stay in the plan without a source, so the disc can still be identified;
      // InstallFromIso later answers them with DiscLacksFile.
      if (row.kind == 1 || row.kind == 2) {
        plan.push_back(file);
        continue;
      }
      error = std::string("the disc has no ") + row.source;
      return {};
    }
    // For kind 2 the disc holds the source, not the finished file: with source_size 1000 and size
    // 300, a 1000-byte file passes.
    const uint64_t expected = row.kind == 2 ? row.source_size : row.size;
    if (size != expected) {
      error = std::string("another size of ") + row.source;
      return {};
    }
    plan.push_back(file);
  }
  return plan;
}

DiscMatch IdentifyDisc(IsoImage &image, std::span<const GameProfile> profiles, std::string &error) {
  DiscMatch match;
  std::map<std::string, std::string> digests;
  // Hashes each path at most once, as several profiles may share a marker. A missing or unreadable
  // file is remembered as an empty string. The returned reference stays good because later
  // insertions do not move a map's elements.
  auto digest = [&](const std::string &path) -> const std::string & {
    auto it = digests.find(path);
    if (it != digests.end()) return it->second;
    std::string &slot = digests[path];
    std::vector<uint8_t> bytes;
    std::string ignored;
    if (const IsoFile *file = image.Find(path); file && image.ReadAll(*file, bytes, ignored)) {
      char hex[DVH_SHA256_HEX_SIZE];
      dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
      slot = hex;
    }
    return slot;
  };
  std::string note;
  for (const GameProfile &profile : profiles) {
    if (profile.discs.empty() || !profile.marker || !profile.marker_sha256) continue;
    if (digest(profile.marker) != profile.marker_sha256) continue;
    Cabinet cabinet;
    std::string reason;
    std::vector<PlannedInstallFile> plan;
    if (OpenCabinet(image, profile, cabinet, reason))
      plan = PlanInstall(image, profile.cabinet ? &cabinet : nullptr, profile, reason);
    // Only whether the plan is empty matters here; its pointers lead into the cabinet of this loop
    // pass and end with it.
    if (!plan.empty()) {
      match.profile = &profile;
      // The first disc stands in when no label equals the volume name; if several do, the last one
      // wins.
      match.disc = &profile.discs[0];
      for (const Disc &disc : profile.discs)
        if (disc.label && strcasecmp(disc.label, image.label.c_str()) == 0) match.disc = &disc;
      return match;
    }
    // The first near match is kept for the message while later profiles still get their try.
    if (note.empty())
      note = std::string("a ") + profile.version->label + " disc without all of its files (" + reason + ")";
  }
  match.lines.push_back("volume " + Quoted(image.label) + ", " +
                        installer::Counted(image.files.size(), "file", "files"));
  bool marker_found = false;
  for (const char *marker : kDravenholtMarkers) {
    const IsoFile *file = image.Find(marker);
    if (!file) continue;
    marker_found = true;
    const uint64_t size = file->size;
    match.lines.push_back(std::string(marker) + ": " + std::to_string(size) + " bytes, SHA-256 " +
                          digest(marker));
  }
  for (const GameProfile &profile : profiles)
    if (!profile.discs.empty() && (!profile.marker_sha256 || !*profile.marker_sha256))
      match.lines.push_back(UnverifiableLine(profile));
  // A profile whose marker matched says more than a marker's mere presence, so it is tested first
  // and gives DamagedImage.
  if (!note.empty()) {
    match.status = InstallStatus::DamagedImage;
    error = "this is " + note;
  } else if (marker_found) {
    match.status = InstallStatus::UnsupportedBuild;
    error =
        "Unsupported Dravenholt build (volume " + Quoted(image.label) + "); its fingerprints are in the log";
  } else {
    match.status = InstallStatus::UnsupportedDisc;
    error = "this is not a Dravenholt disc image (volume " + Quoted(image.label) + ")";
  }
  return match;
}

InstallResult InstallFromIso(const std::filesystem::path &path, const std::filesystem::path &root,
                             const InstallHooks &hooks, std::span<const GameProfile> profiles) {
  using namespace installer;
  InstallResult result;
  // The reads before the copy stop at a cancel as the copy does.
  CancelCheck cancel(hooks);
  auto cancelled = [&] {
    result.status = InstallStatus::Cancelled;
    result.message = "cancelled";
    return result;
  };
  Stage(hooks, "Reading the disc image...");
  IsoImage image;
  image.keep_going = cancel.Function();
  std::string error;
  if (!image.Open(path, error)) {
    if (cancel.stopped) return cancelled();
    result.status = InstallStatus::NotADiscImage;
    result.message = error;
    return result;
  }
  Log(hooks, "disc image " + Utf8(path) + ": volume " + Quoted(image.label) + ", " +
                 installer::Counted(image.files.size(), "file", "files") + ", " +
                 (image.joliet ? "Joliet names" : "ISO names"));
  Stage(hooks, "Identifying the game version...");
  DiscMatch match = IdentifyDisc(image, profiles, error);
  // A cancelled read can leave a digest empty or the cabinet unopened, which could pass for an
  // unsupported disc, so this comes before the match is looked at.
  if (cancel.stopped) return cancelled();
  if (!match.profile) {
    for (const std::string &line : match.lines) Log(hooks, "unsupported disc: " + line);
    result.status = match.status;
    result.message = error;
    result.lines = std::move(match.lines);
    return result;
  }
  const GameProfile &profile = *match.profile;
  Log(hooks, std::string("identified ") + match.disc->description + ": " + profile.version->label + " (" +
                 profile.version->id + ")");
  if (std::optional<InstallResult> done = AlreadyInstalled(root, profiles, profile, hooks)) {
    done->disc = match.disc;
    return *done;
  }
  const std::filesystem::path folder = VersionFolder(root, profile);
  // Serves the failures returned before the copy, since InstallPlan's result replaces the whole
  // struct.
  result.profile = &profile;
  if (WithinInstallPlaces(path, folder)) {
    result.status = InstallStatus::ImageInsideGameFolder;
    result.message = Utf8(path);
    return result;
  }
  Cabinet cabinet;
  if (!OpenCabinet(image, profile, cabinet, error)) {
    if (cancel.stopped) return cancelled();
    result.status = InstallStatus::DamagedImage;
    result.message = error;
    return result;
  }
  const std::vector<PlannedInstallFile> plan =
      PlanInstall(image, profile.cabinet ? &cabinet : nullptr, profile, error);
  if (plan.empty()) {
    result.status = InstallStatus::UnsupportedDisc;
    result.message = error;
    return result;
  }
  uint64_t total = 0;
  for (const PlannedInstallFile &file : plan) {
    const InstallFile &row = *file.row;
    // Catches the kind 1 and 2 rows that PlanInstall let through, before the copy starts.
    if (!file.disc_file && !file.cabinet_file && file.source_path.empty()) {
      result.status = InstallStatus::DiscLacksFile;
      result.message = std::string("the disc lacks ") + row.source + ", the file the " +
                       (row.kind == 2 ? "game text" : "guest image") + " is made from";
      return result;
    }
    total += row.kind == 2 ? row.source_size : row.size;
  }
  IsoSource source(image, cabinet);
  cancel.total = total;  // the executables read whole come first in the copy, at 0 of total
  result =
      InstallPlan(source, plan, profile, {root, folder, profiles}, total, hooks, InstallStatus::DamagedImage,
                  [](const std::string &list) {
                    return "the image is damaged: " + list +
                           " differ from the pressed files. Use another copy of the disc, or install another "
                           "version first: its identical files repair them";
                  });
  // A read cut off by the cancel can come back as a damaged image, so the cancel overrides
  // whatever status the copy gave.
  if (cancel.stopped && result.status != InstallStatus::Cancelled) {
    result.status = InstallStatus::Cancelled;
    result.message = "cancelled";
  }
  // Set only now because the assignment from InstallPlan overwrote result.
  if (result.status == InstallStatus::Installed || result.status == InstallStatus::AlreadyInstalled) {
    result.disc = match.disc;
    result.message = std::string(match.disc->description) + ", " + profile.version->label;
  }
  return result;
}

}  // namespace dvh
