/*
 * Fills a version folder from a list of planned files and puts it in place only after its contents
 * have been verified. InstallPlan drives the run: it writes to a staging sibling, first the
 * strings files on the calling thread, then the rest through the workers of CopyFiles, compares
 * digests, repairs mismatches from installed versions and at last calls Activate. The bytes come
 * from a PlanSource, so these steps do not depend on where the files lie. Until activation an
 * existing installation stays as it is, and a failure removes the staging folder.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "dvh_file_open.h"
#include "dvh_hash.h"
#include "file_reader.h"
#include "hashed_copy.h"
#include "install_internal.h"
#include "strings_from_exe.h"

namespace dvh {
namespace installer {
namespace {

// Free space demanded on top of the plan's total: 64 MiB, or 67108864 bytes. A plan of 700 MiB
// thus needs 764 MiB free.
constexpr uint64_t kMargin = 64ull << 20;

void Stage(const InstallHooks &hooks, const char *text) {
  if (hooks.stage) hooks.stage(text);
}

void Log(const InstallHooks &hooks, const std::string &line) {
  if (hooks.log) hooks.log(line);
}

// The error_code form of rename does not report a system failure by throwing, and it clears ec on
// success, so an error left over from an earlier call cannot be taken for a failure here.
bool SystemRename(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &ec) {
  std::filesystem::rename(from, to, ec);
  return !ec;
}

// Exchanges two existing paths in one step; false with errno set when the system cannot.
bool Exchange(const std::filesystem::path &a, const std::filesystem::path &b) {
  // The exchange works only within one mounted file system. Activate reads errno straight after a
  // failure to tell a busy folder from a system that lacks the operation.
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// A target of the install table must stay inside the version folder.
bool SafeTarget(const std::string &target) {
  // Every "." or ".." component is refused wherever it stands, so "a/../b" fails although it would
  // end up inside. Absolute targets must go because InstallPlan joins with the path operator,
  // where staging / "/x" gives "/x" and drops the staging folder.
  const std::filesystem::path path(target);
  if (target.empty() || path.is_absolute()) return false;
  for (const auto &part : path)
    if (part == ".." || part == ".") return false;
  return target.find('\0') == std::string::npos;
}

// A killed activation may have left the previous installation only in the backup sibling;
// it is put back before anything else happens to the version folder.
void RestoreInterrupted(const std::filesystem::path &folder, const InstallHooks &hooks) {
  std::error_code ec;
  const std::filesystem::path backup = BackupFolder(folder);
  // symlink_status does not follow links, so even a dangling link under the folder's name counts
  // as present and is left alone. When both names exist the backup is not needed here, and
  // Activate clears it before its own moves.
  if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec)) ||
      !std::filesystem::is_directory(std::filesystem::symlink_status(backup, ec)))
    return;
  std::filesystem::rename(backup, folder, ec);
  if (!ec) Log(hooks, "restored the previous installation from " + Utf8(backup));
}

}  // namespace

std::filesystem::path Sibling(const std::filesystem::path &path, const std::string &suffix) {
  std::filesystem::path copy = path;
  // A path ending in a separator has an empty last component. Without this step "versions/a/"
  // would become "versions/a/.install-temp", a child of the folder instead of the sibling
  // "versions/a.install-temp".
  if (!copy.has_filename()) copy = copy.parent_path();
  copy += suffix;
  return copy;
}

void Remove(const std::filesystem::path &path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool WriteBytes(const std::filesystem::path &to, const std::vector<uint8_t> &bytes, std::string &error) {
  PartFileWriter writer;
  if (!writer.Open(to)) {
    error = "cannot create " + Utf8(to);
    return false;
  }
  // Commit is tried only after a complete write; a failure of either ends in Abort and the same
  // message.
  if (!writer.Write(bytes.data(), bytes.size()) || !writer.Commit()) {
    writer.Abort();
    error = "cannot write " + Utf8(to) + " (disk full?)";
    return false;
  }
  return true;
}

namespace {

constexpr size_t kReadStep = 1u << 20;

// A file read from its start; the end without a read error is the end of its bytes.
class FileInput : public CopyInput {
 public:
  bool Open(const std::filesystem::path &path, std::string &cause) {
    char why[256] = "";
    file.reset(dvh_fopen_regular(path.c_str(), why, sizeof why));
    if (!file) cause = why;
    return file != nullptr;
  }
  bool Read(uint8_t *buffer, size_t size, size_t &got) override {
    got = std::fread(buffer, 1, size, file.get());
    // Returns true with got 0 only at a proper end of file. A short read that still delivered
    // bytes counts as success; the stream's error flag stays set, so a later call that gets
    // nothing reports the failure.
    return got > 0 || (std::feof(file.get()) && !std::ferror(file.get()));
  }

  std::unique_ptr<FILE, int (*)(FILE *)> file{nullptr, &std::fclose};
};

}  // namespace

bool CopyHashedTogether(const std::filesystem::path *const *from, const std::filesystem::path *const *to,
                        size_t n, const std::function<bool(uint64_t)> &progress, std::string *digests,
                        std::string &error) {
  // The jobs keep pointers to these elements, so the vector has its final size from the start and
  // must not grow before CopyTogether returns.
  std::vector<FileInput> inputs(n);
  std::vector<CopyJob> jobs(n);
  for (size_t i = 0; i < n; ++i) {
    // All sources are opened before the copy starts, so one unreadable file fails the group before
    // any target is written.
    if (std::string cause; !inputs[i].Open(*from[i], cause)) {
      error = "cannot read " + Utf8(*from[i]) + ": " + cause;
      return false;
    }
    const std::string cannot_copy = "cannot copy " + Utf8(*from[i]);
    jobs[i] = {&inputs[i],
               *to[i],
               "cannot create " + Utf8(*to[i]),
               cannot_copy,
               "cannot write " + Utf8(*to[i]) + " (disk full?)",
               cannot_copy};
  }
  return CopyTogether(jobs.data(), n, progress, digests, error);
}

bool ReadWholeFile(const std::filesystem::path &path, uint64_t limit, const std::function<bool()> &keep_going,
                   std::vector<uint8_t> &bytes, std::string &error) {
  bytes.clear();
  FileInput input;
  if (std::string cause; !input.Open(path, cause)) {
    error = "cannot read " + Utf8(path) + ": " + cause;
    return false;
  }
  struct stat st;
  // The size is taken from the open stream, not from the path, so it belongs to the file being
  // read even if the name is given to another file meanwhile. A size equal to limit is accepted.
  if (::fstat(fileno(input.file.get()), &st) != 0 || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > limit) {
    error = "cannot read " + Utf8(path) + ": the file is too large";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  bytes.resize(size);
  // Cancelling is possible before each step: a file of 2.5 MiB asks keep_going three times and
  // reads 1, 1 and 0.5 MiB. An empty file skips the loop and succeeds with no bytes and without
  // asking.
  for (uint64_t done = 0; done < size;) {
    if (keep_going && !keep_going()) {
      error = "cancelled";
      return false;
    }
    size_t got = 0;
    // Getting nothing before size bytes have arrived means the file has shrunk since fstat, which
    // is a failure; bytes added to it after fstat are not read.
    if (!input.Read(bytes.data() + done, static_cast<size_t>(std::min<uint64_t>(kReadStep, size - done)), got) ||
        got == 0) {
      error = "cannot read " + Utf8(path);
      return false;
    }
    done += got;
  }
  return true;
}

bool CopyHashed(const std::filesystem::path &from, const std::filesystem::path &to,
                const std::function<bool(uint64_t)> &progress, std::string &digest, std::string &error) {
  const std::filesystem::path *froms[] = {&from}, *tos[] = {&to};
  return CopyHashedTogether(froms, tos, 1, progress, &digest, error);
}

bool ExtractCabinet(const Cabinet &cabinet, const CabinetFile &entry, const std::filesystem::path &to,
                    const std::function<bool(uint64_t)> &progress, std::string &digest, std::string &error) {
  std::vector<uint8_t> bytes;
  // The entry is unpacked whole in memory, and the digest below is taken from those bytes, not
  // from the file read back.
  if (!cabinet.Read(entry, bytes, error) || !WriteBytes(to, bytes, error)) return false;
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
  digest = hex;
  // Progress comes once, with the full unpacked size, after the target has been written. A cancel
  // here therefore leaves the finished file behind, and InstallPlan removes it with the staging
  // folder.
  if (progress && !progress(bytes.size())) {
    error = "cancelled";
    return false;
  }
  return true;
}

bool IsoSource::Extract(const PlannedInstallFile &file, const std::filesystem::path &target,
                        const std::function<bool(uint64_t)> &progress, std::string &digest,
                        std::string &error) {
  // A file on the disc takes precedence over a cabinet entry when both are set; with neither there
  // is nothing to read and the target is named in the error.
  if (file.disc_file) return image.Extract(*file.disc_file, target, progress, error, &digest);
  if (file.cabinet_file) return ExtractCabinet(cabinet, *file.cabinet_file, target, progress, digest, error);
  error = std::string("no source for ") + file.row->target;
  return false;
}

bool PlanSource::ExtractTogether(const PlannedInstallFile *const *files, const std::filesystem::path *const *targets,
                                 size_t n, const std::function<bool(uint64_t)> &progress,
                                 std::string *digests, std::string &error) {
  // Stops at the first failure; files already written stay in place and later digests stay
  // untouched.
  for (size_t i = 0; i < n; ++i)
    if (!Extract(*files[i], *targets[i], progress, digests[i], error)) return false;
  return true;
}

bool IsoSource::ExtractTogether(const PlannedInstallFile *const *files, const std::filesystem::path *const *targets,
                                size_t n, const std::function<bool(uint64_t)> &progress, std::string *digests,
                                std::string &error) {
  std::vector<const IsoFile *> disc(n);
  for (size_t i = 0; i < n; ++i) {
    disc[i] = files[i]->disc_file;
    // One file without a disc entry sends the whole group down the one-by-one path. Nothing has
    // been extracted yet at this point, so no file is written twice.
    if (!disc[i]) return PlanSource::ExtractTogether(files, targets, n, progress, digests, error);
  }
  return image.ExtractTogether(disc.data(), targets, n, progress, error, digests);
}

bool IsoSource::ReadAll(const PlannedInstallFile &file, std::vector<uint8_t> &bytes, std::string &error) {
  if (file.disc_file) return image.ReadAll(*file.disc_file, bytes, error);
  if (file.cabinet_file) return cabinet.Read(*file.cabinet_file, bytes, error);
  error = std::string("no source for ") + file.row->target;
  return false;
}

bool Activate(const std::filesystem::path &staging, const std::filesystem::path &folder, std::string &error,
              const std::function<void(const std::string &)> &log, const RenameOperation &rename) {
  // An injected rename also turns off the exchange below, so the caller's operation carries out
  // all the moves.
  const RenameOperation &move = rename ? rename : RenameOperation(SystemRename);
  const std::filesystem::path backup = Sibling(folder, ".install-backup");
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(folder, ec);
  // A status that cannot be read is treated like an absent folder: the staging folder is moved
  // directly and no backup is made.
  if (ec || !std::filesystem::exists(status)) {
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (!move(staging, folder, ec)) {
      error = "the new installation could not be moved into place";
      return false;
    }
    return true;
  }
  // A directory cannot be renamed onto one that has contents, so a leftover backup would make the
  // fallback's first move fail.
  Remove(backup);
  // Where the file system can exchange two names in one step, the version folder is never
  // absent, so a kill at any moment leaves the old or the new installation in place.
  if (!rename && Exchange(staging, folder)) {
    // The staging name now holds the previous installation; a kill before it is removed leaves
    // it to the next installation, which removes a leftover staging folder first.
    std::filesystem::remove_all(staging, ec);
    if (ec && log) log("the previous installation could not be removed completely: " + Utf8(staging));
    return true;
  }
  // errno still belongs to the failed exchange, so no other system call may come between. Errors
  // other than EBUSY, such as a file system without exchange, go on to the two renames below.
  if (!rename && errno == EBUSY) {
    error = "the version folder is in use (close anything using " + Utf8(folder) + ")";
    return false;
  }
  // From this move until the next one succeeds, the previous installation exists only under the
  // backup name. That is the state RestoreInterrupted looks for at the start of the next run.
  if (!move(folder, backup, ec)) {
    error = "the version folder is in use (close anything using " + Utf8(folder) + ")";
    return false;
  }
  if (!move(staging, folder, ec)) {
    error = "the new installation could not be moved into place";
    // The old folder is put back at once. If that fails too, the message tells the user where it
    // is, and the backup is deliberately not deleted.
    if (!move(backup, folder, ec)) error += "; the previous installation is in " + Utf8(backup);
    return false;
  }
  std::filesystem::remove_all(backup, ec);
  if (ec && log) log("the previous installation could not be removed completely: " + Utf8(backup));
  return true;
}

std::optional<InstallResult> AlreadyInstalled(const std::filesystem::path &root,
                                              std::span<const GameProfile> profiles,
                                              const GameProfile &profile, const InstallHooks &hooks) {
  if (hooks.reinstall) return std::nullopt;
  for (const InstalledVersion &v : FindInstalledVersions(root, profiles)) {
    // Profiles are compared by address, so the argument must be the very object the listing refers
    // to, not an equal copy. This cheap filter comes first so that only a matching, complete
    // folder is hashed.
    if (v.profile != &profile || v.state != GameState::Ready) continue;
    // The listing compares sizes only; a copy with a changed byte is installed over, not kept.
    if (CheckGameFolder(v.folder, profile, CheckDepth::Digests).state != GameState::Ready) continue;
    InstallResult result;
    result.status = InstallStatus::AlreadyInstalled;
    result.profile = &profile;
    result.folder = v.folder;
    result.message = std::string(profile.version->label) + " is already installed in " + Utf8(v.folder);
    return result;
  }
  return std::nullopt;
}

bool Inside(const std::filesystem::path &child, const std::filesystem::path &parent) {
  std::error_code ec;
  // weakly_canonical resolves links in the part that exists and accepts a missing rest, so places
  // not yet created can be compared. If it fails, the path is used as given.
  std::filesystem::path c = std::filesystem::weakly_canonical(child, ec);
  if (ec) c = child;
  std::filesystem::path p = std::filesystem::weakly_canonical(parent, ec);
  if (ec) p = parent;
  const std::string ct = c.string(), pt = p.string();
  // The character after the shared prefix must be a separator: "/g/a.install-temp" starts with
  // "/g/a" but is not inside it. Equal paths fail the size test, so a folder is not inside itself.
  return ct.size() > pt.size() && ct.compare(0, pt.size(), pt) == 0 && ct[pt.size()] == '/';
}

bool WithinInstallPlaces(const std::filesystem::path &source, const std::filesystem::path &folder) {
  // Both directions count, because a source that contains one of these places overlaps it as much
  // as one lying within it. Inside is false for equal paths, so equivalent covers the same folder,
  // also when reached by another name.
  for (const std::filesystem::path &place : {folder, StagingFolder(folder), BackupFolder(folder)}) {
    std::error_code ec;
    if (Inside(source, place) || Inside(place, source)) return true;
    if (std::filesystem::equivalent(source, place, ec) && !ec) return true;
  }
  return false;
}

namespace {

// Files other than strings files are copied by several workers, since hashing them is the cost;
// the hooks are still called on the calling thread only. A worker copies up to kGroup files at
// once where the hash takes that many messages together (one 1 MiB buffer per file).
constexpr size_t kWorkers = 8;
// This is also the length of a worker's fixed arrays in CopyFiles, so PlanGroups must not cut a
// larger group.
constexpr size_t kGroup = 8;
// Eight messages at once cost about as much processor time as two or three one after the other
// (the eight-lane compression is about 2.6 times as fast as one message's), so a group of fewer
// files would cost more than copying them one by one.
constexpr size_t kLeastGroup = 4;

struct CopyOutcome {
  bool cancelled = false;
  std::string error;  // the first failure
};

// The order in which the workers take the files (indices into files), cut into the groups they
// copy together (ends: one past each group's last place). Sorted, the largest files come first,
// so that the longest copies start first and a group's files, of like size, finish together.
// Grouped, consecutive files form a group where the hash takes them at once and the group's
// bytes stay within a worker's share of the whole; otherwise each file is a group of its own.
void PlanGroups(const std::vector<PlannedInstallFile> &files, bool sorted, bool grouped, std::vector<size_t> &order,
                std::vector<size_t> &ends) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    // Rows of kind 2 are the strings files, which InstallPlan has already written or marked as
    // damaged.
    if (files[i].row->kind == 2) continue;
    order.push_back(i);
    bytes += files[i].row->size;
  }
  if (sorted)
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return files[a].row->size > files[b].row->size; });
  // With 40 files of 20 MB the total is 800 MB and the share 100 MB, so each group takes five
  // files and ends becomes 5, 10, 15 up to 40.
  const uint64_t share = bytes / kWorkers;
  for (size_t at = 0; at < order.size();) {
    const uint64_t size = files[order[at]].row->size;
    // The group is sized by its first file, which is its largest because grouping is used only
    // together with sorting. At a share of 100 MB, files of 30 MB would give 3, below kLeastGroup,
    // so they go singly; empty files give 8. A file larger than the share gives 0, which the next
    // line raises to 1 so that the loop advances.
    size_t n = grouped ? static_cast<size_t>(std::min<uint64_t>(kGroup, size ? share / size : kGroup)) : 1;
    if (n < kLeastGroup) n = 1;
    // The last group takes what is left and may hold fewer than kLeastGroup files.
    at = std::min(order.size(), at + n);
    ends.push_back(at);
  }
}

CopyOutcome CopyFiles(PlanSource &source, const std::vector<PlannedInstallFile> &files,
                      const std::vector<std::filesystem::path> &targets, std::vector<std::string> &digests,
                      uint64_t copied, uint64_t total, const InstallHooks &hooks) {
  std::mutex m;
  std::condition_variable cv;
  CopyOutcome outcome;
  bool stop = false;
  std::set<std::filesystem::path> seen;
  bool duplicates = false;
  // Two rows writing the same target would race, so a single repeat turns off sorting, grouping
  // and parallel work.
  for (const std::filesystem::path &target : targets) duplicates |= !seen.insert(target).second;
  std::vector<size_t> order, ends;
  PlanGroups(files, !duplicates, !duplicates && dvh_sha256_lanes() > 1, order, ends);
  size_t next = 0, running = 0;
  // The lock is held except while copying. It guards next, running, stop, copied, digests and
  // outcome, which the workers share with the calling thread.
  auto work = [&] {
    std::unique_lock lock(m);
    for (;;) {
      if (stop || next == ends.size()) break;
      const PlannedInstallFile *mine[kGroup];
      const std::filesystem::path *to[kGroup];
      size_t index[kGroup], n = 0;
      // A group begins where the one before it ended: with ends 5, 10 and next 1 it covers places
      // 5 to 9 of order.
      for (size_t at = next ? ends[next - 1] : 0; at < ends[next]; ++at) {
        index[n] = order[at];
        mine[n] = &files[order[at]];
        to[n++] = &targets[order[at]];
      }
      ++next;
      lock.unlock();
      std::string digest[kGroup], error;
      // Adds up the bytes and wakes the calling thread to report them. Returning false once stop
      // is set makes the other copies end at their next step after a failure or a cancel.
      const auto progress = [&](uint64_t bytes) {
        std::lock_guard guard(m);
        copied += bytes;
        cv.notify_all();
        return !stop;
      };
      const bool ok = n == 1 ? source.Extract(*mine[0], *to[0], progress, digest[0], error)
                             : source.ExtractTogether(mine, to, n, progress, digest, error);
      lock.lock();
      if (ok) {
        for (size_t k = 0; k < n; ++k) digests[index[k]] = std::move(digest[k]);
      } else if (!stop) {
        // Only the first failure is kept; those arriving after stop is set are mostly copies that
        // were told to end.
        outcome.error = error.empty() ? "cannot copy " + std::string(mine[0]->row->target) : error;
        stop = true;
      }
    }
    --running;
    cv.notify_all();
  };
  // Rows sharing a target are written one after the other, the later one last, as in order.
  const size_t workers = duplicates ? 1 : std::min(kWorkers, ends.size());
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(m);
    // Set before any thread starts, since a quick worker could otherwise decrement running before
    // it was counted.
    running = workers;
  }
  for (size_t t = 0; t < workers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error &) {
      std::lock_guard guard(m);
      --running;
    }
  }
  // If not even one thread could be started, the calling thread does all the copying itself. With
  // fewer threads than planned, those running simply take more groups.
  if (threads.empty() && !ends.empty()) {
    running = 1;
    work();
  }
  std::unique_lock lock(m);
  uint64_t reported = 0;
  for (;;) {
    // Tested before running, so the last bytes are reported even when all workers have finished.
    // The lock is released during the hook so copying goes on, and several steps may be merged
    // into one report.
    if (hooks.progress && copied != reported && !stop) {
      reported = copied;
      lock.unlock();
      const bool go = hooks.progress(reported, total);
      lock.lock();
      if (!go) {
        stop = true;
        outcome.cancelled = true;
      }
      continue;
    }
    if (running == 0) break;
    // No condition is passed because the loop tests everything again after each wake-up, including
    // a spurious one.
    cv.wait(lock);
  }
  lock.unlock();
  for (std::thread &thread : threads) thread.join();
  // A copy can fail while the hook is being asked, so both outcomes may be set; the cancel then
  // wins.
  if (outcome.cancelled) outcome.error.clear();
  return outcome;
}

}  // namespace

InstallResult InstallPlan(PlanSource &source, const std::vector<PlannedInstallFile> &files,
                          const GameProfile &profile, const Destination &destination, uint64_t total,
                          const InstallHooks &hooks, InstallStatus damagedStatus,
                          const std::function<std::string(const std::string &)> &damagedMessage) {
  InstallResult result;
  result.profile = &profile;
  // For failures once the staging folder exists; it is removed before the result is returned.
  auto fail = [&](const std::filesystem::path &staging, InstallStatus status, std::string message) {
    Remove(staging);
    result.status = status;
    result.message = std::move(message);
    return result;
  };
  // Unchecked files are never installed: a table without digests is refused before anything
  // is written.
  if (std::string reason; !Verifiable(profile, reason)) {
    result.status = InstallStatus::CopyFailed;
    result.message = reason;
    return result;
  }
  RestoreInterrupted(destination.folder, hooks);
  const std::filesystem::path staging = Sibling(destination.folder, ".install-temp");
  Remove(staging);
  std::error_code ec;
  std::filesystem::create_directories(staging, ec);
  if (!std::filesystem::is_directory(staging, ec)) {
    result.status = InstallStatus::CopyFailed;
    result.message = "cannot create " + Utf8(staging);
    return result;
  }
  // When the free space cannot be determined the check is skipped and the copy goes ahead. The
  // amounts in the message are in units of 1048576 bytes, rounded down.
  const std::optional<uint64_t> available =
      hooks.free_space ? hooks.free_space(staging) : dvh::file::AvailableSpace(staging);
  if (available && *available < total + kMargin)
    return fail(staging, InstallStatus::NotEnoughSpace,
                std::to_string((total + kMargin) / 1048576) + " MB needed, " +
                    std::to_string(*available / 1048576) + " MB free");
  Stage(hooks, "Copying the game files...");
  // All targets are checked before the first subfolder is made, so one bad row stops the plan with
  // nothing created for the others.
  for (const PlannedInstallFile &file : files)
    if (!SafeTarget(file.row->target))
      return fail(
          staging, InstallStatus::CopyFailed,
          std::string("the install table names a path outside the version folder: ") + file.row->target);
  std::vector<std::filesystem::path> targets;
  for (const PlannedInstallFile &file : files) {
    targets.push_back(staging / std::filesystem::path(file.row->target));
    std::filesystem::create_directories(targets.back().parent_path(), ec);
  }
  // Strings files first, on this thread: their source is read whole and derived in memory.
  std::vector<std::string> digests(files.size());
  std::vector<bool> source_damaged(files.size());
  uint64_t copied = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const InstallFile &row = *files[i].row;
    if (row.kind != 2) continue;
    std::string error;
    std::vector<uint8_t> bytes, table;
    if (!source.ReadAll(files[i], bytes, error)) return fail(staging, InstallStatus::CopyFailed, error);
    // Source bytes are counted here, not those of the derived table, and CopyFiles continues from
    // this sum.
    copied += bytes.size();
    if (hooks.progress && !hooks.progress(copied, total))
      return fail(staging, InstallStatus::Cancelled, "cancelled");
    char hex[DVH_SHA256_HEX_SIZE];
    dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
    // The source is verified before deriving, so no table is built from damaged bytes. A mismatch
    // does not end the run, as a finished table may still be found in an installed version.
    if (!row.source_sha256 || std::string(hex) != row.source_sha256) {
      source_damaged[i] = true;  // nothing is written for it
      continue;
    }
    if (!DeriveStringTable(bytes, staging, table, error) || !WriteBytes(targets[i], table, error))
      return fail(staging, InstallStatus::CopyFailed, error);
    dvh_sha256_buffer_hex(table.data(), table.size(), hex);
    digests[i] = hex;
  }
  const CopyOutcome copy = CopyFiles(source, files, targets, digests, copied, total, hooks);
  if (copy.cancelled) return fail(staging, InstallStatus::Cancelled, "cancelled");
  if (!copy.error.empty()) return fail(staging, InstallStatus::CopyFailed, copy.error);
  std::vector<const PlannedInstallFile *> damaged;
  // A null digest is tested before the comparison, because comparing a std::string with a null
  // pointer is undefined.
  for (size_t i = 0; i < files.size(); ++i)
    if (source_damaged[i] || !files[i].row->sha256 || digests[i] != files[i].row->sha256)
      damaged.push_back(&files[i]);
  std::string remaining;
  // The hook is now asked with total of total: the bar stays full during repairs, but a cancel
  // still works.
  CancelCheck cancel(hooks, total, total);
  const auto keep_going = cancel.Function();
  for (const PlannedInstallFile *file : damaged) {
    const InstallFile &row = *file->row;
    Log(hooks, std::string(row.target) + " differs from the pressed file (damaged copy)");
    bool repaired = false;
    // Any known installed version may supply the file, including one in the destination folder,
    // which has not been touched yet. For a strings row the finished table is copied, so its
    // source is not needed.
    for (const InstalledVersion &v : FindInstalledVersions(destination.root, destination.profiles)) {
      if (!v.profile || !row.sha256) continue;
      const std::filesystem::path candidate = v.folder / std::filesystem::path(row.target);
      const uint64_t size = std::filesystem::file_size(candidate, ec);
      std::string digest, error;
      // The size is compared first to avoid needless hashing. The digest is checked again on the
      // bytes actually copied, since the candidate could change between the two reads.
      const bool same = !ec && size == row.size && HashFile(candidate, keep_going, digest, error) &&
                        digest == row.sha256 &&
                        CopyHashed(
                            candidate, staging / std::filesystem::path(row.target),
                            [&](uint64_t) { return keep_going(); }, digest, error) &&
                        digest == row.sha256;
      // A cancel also makes the chain above false, so it is told apart here from a candidate that
      // does not match.
      if (cancel.stopped) return fail(staging, InstallStatus::Cancelled, "cancelled");
      if (!same) continue;
      Log(hooks, std::string("repaired ") + row.target + " from the installed " + v.profile->version->label);
      ++result.repaired;
      repaired = true;
      break;
    }
    if (!repaired) remaining += (remaining.empty() ? "" : ", ") + std::string(row.target);
  }
  if (!remaining.empty()) return fail(staging, damagedStatus, damagedMessage(remaining));
  Stage(hooks, "Checking the installed files...");
  // Done on the staging folder, so a failed check leaves the existing installation in place.
  const FolderCheck check = CheckGameFolder(staging, profile);
  if (check.state != GameState::Ready) return fail(staging, InstallStatus::InvalidCopies, check.message);
  // The last point at which the caller can cancel; Activate does not ask the progress hook.
  if (hooks.progress && !hooks.progress(total, total))
    return fail(staging, InstallStatus::Cancelled, "cancelled");
  Stage(hooks, "Activating the installation...");
  std::string error;
  // Removing staging after a failure cannot delete the previous installation: a successful
  // exchange returns true, and the failing paths leave the old files under the folder's or the
  // backup's name.
  if (!Activate(staging, destination.folder, error, hooks.log, hooks.rename))
    return fail(staging, InstallStatus::ActivationFailed, error);
  result.status = InstallStatus::Installed;
  result.message.clear();
  result.folder = destination.folder;
  // Counts all planned files, including strings files and repaired ones, which are also counted in
  // repaired.
  result.files = files.size();
  result.bytes = total;
  return result;
}

}  // namespace installer

// The suffix must match the one InstallPlan uses, and likewise the backup suffix below the one in
// Activate. Otherwise RestoreInterrupted and WithinInstallPlaces would look at the wrong places.
std::filesystem::path StagingFolder(const std::filesystem::path &folder) {
  return installer::Sibling(folder, ".install-temp");
}

std::filesystem::path BackupFolder(const std::filesystem::path &folder) {
  return installer::Sibling(folder, ".install-backup");
}

bool ActivateStaging(const std::filesystem::path &staging, const std::filesystem::path &folder,
                     std::string &error, const std::function<void(const std::string &)> &log) {
  // The null rename selects the system's operations and allows the one-step exchange.
  return installer::Activate(staging, folder, error, log, nullptr);
}

}  // namespace dvh
