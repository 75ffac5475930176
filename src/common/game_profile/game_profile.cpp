#include "game_profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>

#include "dvh_file_open.h"
#include "dvh_hash.h"
#include "game_profile_names.h"

namespace dvh {

// Weak: the launcher's log. A program without it (the host, the tests of this module alone)
// lists in silence.
void Log(const char *format, ...) __attribute__((weak, format(printf, 1, 2)));

namespace {

namespace names = profile_names;

const Disc k_en_discs[] = {{"English retail (UK)", "Dravholt_UK_116"},
                           {"English retail (US)", "Dravenholt_116d"}};
const Disc k_ru_discs[] = {{"Russian localisation of the retail release", "DRAVENHOLT_116D"}};
const Disc k_es_discs[] = {{"Spanish (Spain)", "DRAVENHOLT_S"}};
const Disc k_ptbr_discs[] = {{"Brazilian Portuguese (Brazil)", "Dravenholt"}};

struct Tables {
  std::deque<std::string> texts;  // stable storage for the joined paths
  std::vector<InstallFile> en, ru, es, ptbr;
  GameProfile profiles[4];

  const char *keep(std::string text) {
    texts.push_back(std::move(text));
    return texts.back().c_str();
  }

  static std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  // The UK-style table: every source equals its destination, except the guest image and the
  // three DLLs, which come from the disc's "setup" folder.
  void plain_table(std::vector<InstallFile> &rows, uint64_t guest_size, bool lower_stream,
                   bool without_night_spz) {
    rows.push_back({0, "setup/kelvop6.exe", "guest.img", guest_size, nullptr, 1, 0, nullptr});
    for (size_t i = 1; i < names::kRootCount; ++i) {
      const std::string name = names::kRoot[i];
      const bool dll = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0;
      rows.push_back(
          {0, dll ? keep("setup/" + name) : names::kRoot[i], names::kRoot[i], 0, nullptr, 0, 0, nullptr});
    }
    for (size_t i = 0; i < names::kDataCount; ++i) {
      std::string name = names::kData[i];
      if (without_night_spz && name == "TestScnNght-130.spz") continue;
      if (lower_stream && name == "Stream.kva") name = "stream.kva";
      const char *path = keep("data/" + name);
      rows.push_back({0, path, path, 0, nullptr, 0, 0, nullptr});
    }
    for (size_t i = 0; i < names::kMenuCount; ++i) {
      const char *path = keep(std::string("data/menu/") + names::kMenu[i]);
      rows.push_back({0, path, path, 0, nullptr, 0, 0, nullptr});
    }
  }

  // The Russian table: the guest image and the menu files other than the videos are members of
  // the cabinet; the rest come from the disc under upper-case names. It adds the edition's
  // strings file, built from the disc's own game executable, and its font.
  //
  // FIXME: the retail table lists the data files in an order of its own, and the disc's 8.3
  // short names of the longer file names are not known here; this table keeps the UK order and
  // upper-cases the names.
  void russian_table(std::vector<InstallFile> &rows) {
    rows.push_back({1, "kelvop6.exe", "guest.img", 2568192, nullptr, 1, 0, nullptr});
    for (size_t i = 1; i < names::kRootCount; ++i) {
      const std::string name = names::kRoot[i];
      const bool dll = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0;
      rows.push_back(
          {0, keep(upper(dll ? "setup/" + name : name)), names::kRoot[i], 0, nullptr, 0, 0, nullptr});
    }
    rows.push_back({0, "SETUP/KELVOP6.EXE", "text/strings.dat", 5142, nullptr, 2, 2592768, nullptr});
    rows.push_back({0, "DRAVN.TTF", "text/dravn.ttf", 158048, nullptr, 0, 0, nullptr});
    for (size_t i = 0; i < names::kDataCount; ++i) {
      const std::string target = std::string("data/") + names::kData[i];
      rows.push_back({0, keep(upper(target)), keep(target), 0, nullptr, 0, 0, nullptr});
    }
    for (size_t i = 0; i < names::kMenuCount; ++i) {
      const std::string name = names::kMenu[i];
      const std::string target = "data/menu/" + name;
      const bool video = name.size() > 4 && name.compare(name.size() - 4, 4, ".smk") == 0;
      if (video)
        rows.push_back({0, keep(upper(target)), keep(target), 0, nullptr, 0, 0, nullptr});
      else
        rows.push_back({1, keep("menu/" + name), keep(target), 0, nullptr, 0, 0, nullptr});
    }
  }

  Tables() {
    plain_table(en, 2568192, false, false);
    russian_table(ru);
    plain_table(es, 2584576, true, false);
    plain_table(ptbr, 2592768, false, true);
    profiles[0] = {
        dvh_game_version_by_id("en-116"), "data/menu/loader.ddf", nullptr, k_en_discs, nullptr, en};
    profiles[1] = {dvh_game_version_by_id("ru-116"), "dravn.ttf", nullptr, k_ru_discs, "setup/data1.cab", ru};
    profiles[2] = {
        dvh_game_version_by_id("es-117"), "data/menu/loader.ddf", nullptr, k_es_discs, nullptr, es};
    profiles[3] = {
        dvh_game_version_by_id("ptbr-117"), "data/menu/loader.ddf", nullptr, k_ptbr_discs, nullptr, ptbr};
  }
};

const Tables &tables() {
  static const Tables t;
  return t;
}

bool regular_file(const std::filesystem::path &path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Deletes what a folder holds, through descriptors, never following a symbolic link: a link is
// removed as a link. False when anything could not be deleted.
bool remove_contents(int dir_fd, int depth) {
  if (depth > 128) return false;
  const int list_fd = dup(dir_fd);
  if (list_fd < 0) return false;
  DIR *dir = fdopendir(list_fd);
  if (!dir) {
    close(list_fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> entries;
  while (const dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      entries.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string &name : entries) {
    struct stat st {};
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = ok && errno == ENOENT;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        ok = false;
        continue;
      }
      ok = remove_contents(sub, depth + 1) && ok;
      close(sub);
      if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dir_fd, name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  return ok;
}

// Deletes a path recursively without following links; true when nothing is left.
bool remove_tree(const std::filesystem::path &path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = remove_contents(fd, 0);
  close(fd);
  return rmdir(path.c_str()) == 0 && ok;
}

bool same_id(const char *a, const std::string &b) {
  return a && strcasecmp(a, b.c_str()) == 0;
}

// Whether the version folder holds a regular "guest.img". When the folder is there but its guest
// image is not usable, one line says so, once a process: the player sees only "Game not
// installed", and a named pipe or a folder in the image's place would stay a riddle.
bool has_guest_image(const std::filesystem::path &folder) {
  const std::filesystem::path image = folder / "guest.img";
  struct stat st {};
  const bool there = ::stat(image.c_str(), &st) == 0;
  if (there && S_ISREG(st.st_mode)) return true;
  const int error = errno;
  struct stat folder_st {};
  if (!Log || ::stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode)) return false;
  std::string line = "no guest image in " + folder.string() + ": guest.img ";
  if (there)
    line += std::string("is ") + dvh_file_kind(st.st_mode);
  else if (error == ENOENT)
    line += "is missing";
  else
    line += std::string("cannot be looked at: ") + std::strerror(error);
  // The launcher lists again after every change; the same finding is said once.
  static std::mutex lock;
  static std::set<std::string> said;
  const std::lock_guard<std::mutex> hold(lock);
  if (said.insert(line).second) Log("%s", line.c_str());
  return false;
}

}  // namespace

const char *GameStateTitle(GameState state) {
  switch (state) {
    case GameState::NotInstalled:
      return "Game not installed";
    case GameState::Ready:
      return "Ready to play";
    case GameState::InvalidFiles:
      return "Invalid game files";
  }
  return "";
}

const char *CheckDepthName(CheckDepth depth) {
  switch (depth) {
    case CheckDepth::Sizes:
      return "sizes";
    case CheckDepth::Digests:
      return "digests";
  }
  return "";
}

std::span<const GameProfile> KnownProfiles() {
  if (LinkedProfiles) return LinkedProfiles();
  return tables().profiles;
}

const GameProfile *ProfileById(std::span<const GameProfile> profiles, const std::string &id) {
  for (const GameProfile &profile : profiles)
    if (profile.version && same_id(profile.version->id, id)) return &profile;
  return nullptr;
}

FolderCheck CheckGameFolder(const std::filesystem::path &folder, const GameProfile &profile,
                            CheckDepth depth) {
  FolderCheck check;
  if (!regular_file(folder / "guest.img")) {
    check.message = "no guest image in " + folder.string();
    return check;
  }
  check.state = GameState::InvalidFiles;
  check.checked = &profile;
  for (const InstallFile &row : profile.install_table) {
    const std::filesystem::path file = folder / row.target;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) {
      check.message = std::string("missing ") + row.target;
      return check;
    }
    if (RowSizeKnown(row) && size != row.size) {
      check.message = std::string(row.target) + " has " + std::to_string(size) + " bytes, expected " +
                      std::to_string(row.size);
      return check;
    }
    // A file of the right size that the player cannot read (another user's private copy) would
    // end the game's start: "ready" means every file can be opened.
    char why[256] = "";
    const int fd = dvh_open_regular(file.c_str(), why, sizeof why);
    if (fd < 0) {
      check.message = std::string(row.target) + " cannot be read: " + why;
      return check;
    }
    close(fd);
    // A same-size file can still be damaged: where "ready" must mean intact, the digest decides.
    if (depth == CheckDepth::Digests && row.sha256 && *row.sha256 && Sha256File(file) != row.sha256) {
      check.message = std::string(row.target) + " is damaged (its SHA-256 differs)";
      return check;
    }
  }
  check.state = GameState::Ready;
  return check;
}

std::vector<InstalledVersion> FindInstalledVersions(const std::filesystem::path &game_folder,
                                                    std::span<const GameProfile> profiles) {
  std::vector<InstalledVersion> found;
  for (const GameProfile &profile : profiles) {
    if (!profile.version) continue;
    const std::filesystem::path folder = game_folder / "versions" / profile.version->id;
    if (!has_guest_image(folder)) continue;
    FolderCheck check = CheckGameFolder(folder, profile);
    found.push_back({&profile, folder, check.state, check.checked, std::move(check.message)});
  }
  return found;
}

const InstalledVersion *ChooseVersion(const std::vector<InstalledVersion> &installed,
                                      const std::string &wanted) {
  for (const InstalledVersion &v : installed)
    if (v.profile && v.state == GameState::Ready && v.profile->version &&
        same_id(v.profile->version->id, wanted))
      return &v;
  for (const InstalledVersion &v : installed)
    if (v.profile && v.state == GameState::Ready && dvh_game_version_playable(v.profile->version)) return &v;
  for (const InstalledVersion &v : installed)
    if (v.profile && v.state == GameState::Ready) return &v;
  return nullptr;
}

bool RemoveVersion(const InstalledVersion &version, std::string &error) {
  const std::filesystem::path &folder = version.folder;
  const std::filesystem::path parent = folder.parent_path();
  if (!version.profile || !version.profile->version || folder.filename() != version.profile->version->id ||
      parent.filename() != "versions") {
    error = "not a version folder: " + folder.string();
    return false;
  }
  const std::filesystem::path removing = folder.string() + ".removing";
  remove_tree(removing);  // the remains of an interrupted removal; a failure shows below
  if (std::rename(folder.c_str(), removing.c_str()) != 0) {
    error = "the version folder is in use (close anything using " + folder.string() + ")";
    return false;
  }
  if (!remove_tree(removing)) {
    error = "some files could not be deleted: " + removing.string();
    return false;
  }
  return true;
}

}  // namespace dvh
