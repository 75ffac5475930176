/*
 * Builds the editions, files and digests that install tests run against, and guards those tests
 * against hanging. Editions parses a tab-separated table into profiles, while ManyFiles writes
 * random files to disk and describes them in one profile. Both hand out raw C pointers into
 * strings held in deques, so a profile is usable only while the object that made it lives. The
 * watchdog works through process-wide state: one text buffer, one alarm and one signal handler.
 */
#include "edition_fixture.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "dvh_hash.h"
#include "dvh_hash_blocks.h"

namespace dvh::test {

std::filesystem::path Fixture(const std::string &relative) {
  return std::filesystem::path(DVH_INSTALL_FIXTURES) / relative;
}

// Appending to a deque leaves its existing strings in place, so earlier pointers stay valid; a
// vector would move short strings as it grew. A lone "-" stands for a null pointer.
const char *Editions::Keep(const std::string &text) {
  if (text == "-") return nullptr;
  texts_.push_back(text);
  return texts_.back().c_str();
}

Editions::Editions(const std::filesystem::path &table) {
  std::ifstream in(table);
  if (!in) throw std::runtime_error("cannot read " + table.string());
  std::string line;
  struct Pending {
    GameProfile profile;
    std::vector<Disc> *discs;
    std::vector<InstallFile> *rows;
  };
  std::vector<Pending> pending;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // An empty last field is dropped by the split, so a row without a source digest must end in
    // "-" to have its nine fields.
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    if (f[0] == "profile") {
      versions_.push_back({Keep(f[1]), Keep(f[2])});
      discs_.emplace_back();
      rows_.emplace_back();
      GameProfile p;
      p.version = &versions_.back();
      p.marker = Keep(f[3]);
      p.marker_sha256 = Keep(f[4]);
      p.cabinet = Keep(f[5]);
      pending.push_back({p, &discs_.back(), &rows_.back()});
    } else if (f[0] == "disc") {
      // Disc and row lines attach to the latest profile line, so a profile line must come first.
      pending.back().discs->push_back({Keep(f[1]), Keep(f[2])});
    } else if (f[0] == "row") {
      InstallFile r;
      // The numeric fields need digits: std::stoul throws on "-", which only the text fields
      // accept.
      r.in_cabinet = static_cast<uint32_t>(std::stoul(f[1]));
      r.source = Keep(f[2]);
      r.target = Keep(f[3]);
      r.size = std::stoull(f[4]);
      r.sha256 = Keep(f[5]);
      r.kind = static_cast<uint32_t>(std::stoul(f[6]));
      r.source_size = std::stoull(f[7]);
      r.source_sha256 = Keep(f[8]);
      pending.back().rows->push_back(r);
    }
  }
  // Discs and rows are attached after the last line is read, when the lists are complete.
  for (Pending &p : pending) {
    p.profile.discs = *p.discs;
    p.profile.install_table = *p.rows;
    profiles_.push_back(p.profile);
  }
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Sha256Of(const std::vector<uint8_t> &bytes) {
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
  return hex;
}

namespace {
char g_watchdog_line[256];
size_t g_watchdog_length = 0;

// Only write and _exit are called here because both may run inside a signal handler, which
// formatting may not. Status 3 makes the run count as failed.
void WatchdogFired(int) {
  (void)!write(2, g_watchdog_line, g_watchdog_length);
  _exit(3);
}
}  // namespace

// The message is formatted before the alarm starts, since the handler only prints it. A second
// live Watchdog would overwrite the text and the alarm of the first.
Watchdog::Watchdog(const char *what, unsigned seconds) {
  const int n = std::snprintf(g_watchdog_line, sizeof g_watchdog_line, "watchdog: %s still waits after %u s\n",
                              what, seconds);
  // snprintf returns the length the full text would have had, so a result of 300 is cut to the 255
  // characters stored, and an error gives 0.
  g_watchdog_length = n > 0 ? std::min(static_cast<size_t>(n), sizeof g_watchdog_line - 1) : 0;
  struct sigaction action {};
  action.sa_handler = WatchdogFired;
  sigaction(SIGALRM, &action, nullptr);
  alarm(seconds);
}

Watchdog::~Watchdog() {
  // The alarm is cancelled first, because a SIGALRM arriving under the default action would kill
  // the process.
  alarm(0);
  signal(SIGALRM, SIG_DFL);
}

// A missing folder gives an empty list, and empty folders leave no trace in it. Sorting is needed
// because directory iteration has no fixed order.
std::vector<std::string> ListTree(const std::filesystem::path &folder) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<const char *> RunnableSha256Paths() {
  std::vector<const char *> paths;
  for (const char *path : {"portable", "ssse3", "avx2", "shani"})
    if (!dvh_sha256_path_lacks(path)) paths.push_back(path);
  return paths;
}

// The fixed seed gives the same sizes and bytes on every run. disc is built from work, which must
// stay declared before it.
ManyFiles::ManyFiles() : disc(work.path() / "disc") {
  std::mt19937 rng(5);
  for (int i = 0; i < 41; ++i) {
    const std::string name = i == 0 ? "setup/kelvop6.exe" : "data/f" + std::to_string(i) + ".bin";
    // Every fifth file, from 0 to 40, gets 1.5 MiB plus up to 4095 bytes; the others stay below
    // 30000.
    std::vector<uint8_t> bytes(i % 5 == 0 ? (3u << 19) + rng() % 4096 : rng() % 30000);
    if (i == 7) bytes.assign(1u << 20, 0);  // exactly one copy step
    if (i == 8) bytes.clear();
    for (auto &b : bytes) b = static_cast<uint8_t>(rng());
    std::filesystem::create_directories((disc / name).parent_path());
    WriteFile(disc / name, bytes);
    texts.push_back(name);
    const char *source = texts.back().c_str();
    texts.push_back(i == 0 ? "guest.img" : name);
    const char *target = texts.back().c_str();
    texts.push_back(Sha256Of(bytes));
    rows.push_back({0, source, target, bytes.size(), texts.back().c_str(), i == 0 ? 1u : 0u, 0, nullptr});
  }
  // Filled in after the loop, once rows has stopped growing. The last row, data/f40.bin, supplies
  // the source name and digest used here.
  profile = {&version, rows.back().source, rows.back().sha256, discs, nullptr, rows};
}

}  // namespace dvh::test
