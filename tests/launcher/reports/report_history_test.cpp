#include "report_history.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop/stale_files.h"
#include "dvh_other_user.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using dvh::ReportHistory;
using dvh::ReportStatus;
using dvh::TrackedReport;
using zel_test::ReadAll;
using zel_test::TempDir;
using zel_test::Write;

TrackedReport Entry(const std::string &ticket, std::int64_t submitted_at = 1) {
  TrackedReport r;
  r.ticket = ticket;
  r.receipt = "receipt-" + ticket;
  r.submitted_at = submitted_at;
  return r;
}

std::vector<std::string> Tickets(const ReportHistory &h) {
  std::vector<std::string> tickets;
  for (const TrackedReport &r : h.reports) tickets.push_back(r.ticket);
  return tickets;
}

TEST(ReportHistory, EmptyHistoryIsTheSmallObject) {
  TempDir dir("history");
  ReportHistory h(dir / "sub/bug_reports.json");
  ASSERT_TRUE(h.Save());
  EXPECT_EQ(ReadAll(h.path()), R"({"version":1,"reports":[]})");
  EXPECT_EQ(ReadAll(h.path()).size(), 26u);
  EXPECT_EQ(fs::status(h.path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ReportHistory, EveryFieldRoundTrips) {
  TempDir dir("history");
  ReportHistory h(dir / "bug_reports.json");
  TrackedReport r;
  r.ticket = "T-1";
  r.receipt = "rc\"\\1";
  r.submitted_at = -42;
  r.description = "line one\nline \xC3\xA9 two\t\x01";
  r.log_file = "dravenholt_vozeva_003.log";
  r.launcher_version = "0.1.4";
  r.game_build = "en-116";
  r.operating_system = "Debian GNU/Linux 12";
  r.status = "awaiting_player_test";
  r.status_updated_at = 1700000000123;
  r.fixed_version = "0.1.5";
  r.player_message = "Please try again";
  r.test_feedback = "not_fixed";
  r.test_feedback_revision = 1700000000123;
  r.unseen = true;
  r.message_unseen = true;
  r.unavailable = true;
  h.reports = {r};
  ASSERT_TRUE(h.Save());
  // The old permissions of a replaced history are not taken over: it stays private.
  fs::permissions(h.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
  ASSERT_TRUE(h.Save());
  EXPECT_EQ(fs::status(h.path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ReportHistory back(h.path());
  back.Load();
  ASSERT_EQ(back.reports.size(), 1u);
  const TrackedReport &b = back.reports[0];
  EXPECT_EQ(b.ticket, r.ticket);
  EXPECT_EQ(b.receipt, r.receipt);
  EXPECT_EQ(b.submitted_at, r.submitted_at);
  EXPECT_EQ(b.description, r.description);
  EXPECT_EQ(b.log_file, r.log_file);
  EXPECT_EQ(b.launcher_version, r.launcher_version);
  EXPECT_EQ(b.game_build, r.game_build);
  EXPECT_EQ(b.operating_system, r.operating_system);
  EXPECT_EQ(b.status, r.status);
  EXPECT_EQ(b.status_updated_at, r.status_updated_at);
  EXPECT_EQ(b.fixed_version, r.fixed_version);
  EXPECT_EQ(b.player_message, r.player_message);
  EXPECT_EQ(b.test_feedback, r.test_feedback);
  EXPECT_EQ(b.test_feedback_revision, r.test_feedback_revision);
  EXPECT_TRUE(b.unseen);
  EXPECT_TRUE(b.message_unseen);
  EXPECT_TRUE(b.unavailable);
}

TEST(ReportHistory, LoadDropsAndRepairsEntries) {
  TempDir dir("history");
  const std::string path = dir / "bug_reports.json";
  Write(path, R"({"reports":[
    5,
    {"receipt":"r","status":"new"},
    {"ticket":"no-receipt","status":"new"},
    {"ticket":"no-status","receipt":"r"},
    {"ticket":"odd-status","receipt":"r","status":"reopened"},
    {"ticket":"capital","receipt":"r","status":"Fixed"},
    {"ticket":"answer","receipt":"r","status":"new","test_feedback":"maybe","test_feedback_revision":9},
    {"ticket":"flag-without-message","receipt":"r","status":"new","message_unseen":true},
    {"ticket":"unseen-message","receipt":"r","status":"new","unseen":true,"player_message":"hi"},
    {"ticket":"kept","receipt":"r","status":"closed","version_of_nothing":1}
  ]})");
  ReportHistory h(path);
  h.Load();
  EXPECT_EQ(Tickets(h), (std::vector<std::string>{"answer", "flag-without-message",
                                                  "unseen-message", "kept"}));
  EXPECT_EQ(h.reports[0].test_feedback, "");
  EXPECT_EQ(h.reports[0].test_feedback_revision, 0);
  EXPECT_FALSE(h.reports[1].message_unseen);
  EXPECT_TRUE(h.reports[2].message_unseen);
  EXPECT_FALSE(fs::exists(path + ".damaged"));
}

TEST(ReportHistory, LoadsTheFiftyNewestInStableOrder) {
  TempDir dir("history");
  ReportHistory h(dir / "bug_reports.json");
  for (int i = 0; i < 51; ++i) h.reports.push_back(Entry("t" + std::to_string(i), i < 2 ? 100 : i));
  ASSERT_TRUE(h.Save());
  ReportHistory back(h.path());
  back.Load();
  ASSERT_EQ(back.reports.size(), 50u);
  EXPECT_EQ(back.reports[0].ticket, "t0");  // equal times keep their file order
  EXPECT_EQ(back.reports[1].ticket, "t1");
  EXPECT_EQ(back.reports[2].ticket, "t50");
  EXPECT_EQ(back.reports.back().ticket, "t3");  // t2, the oldest, is cut
  // Load never writes: the file keeps all 51 until the next save.
  ReportHistory again(h.path());
  again.Load();
  EXPECT_NE(ReadAll(h.path()).find("\"t2\""), std::string::npos);
}

TEST(ReportHistory, DamagedFilesAreSetAsideWithoutReplacingEarlierOnes) {
  TempDir dir("history");
  const std::string path = dir / "bug_reports.json";
  struct Case {
    const char *text;
    bool damaged;
  } cases[] = {
      {R"({"reports":[]})", false},
      {R"({"version":2})", true},
      {"[1]", true},
      {R"({"reports":{}})", true},
      {"not json", true},
      {"", true},
  };
  int set_aside = 0;
  for (const Case &c : cases) {
    Write(path, c.text);
    ReportHistory h(path);
    h.Load();
    EXPECT_TRUE(h.reports.empty());
    EXPECT_EQ(!fs::exists(path), c.damaged) << c.text;
    if (!c.damaged) {
      EXPECT_EQ(h.load_problem, "") << c.text;
      EXPECT_EQ(h.set_aside, "") << c.text;
      continue;
    }
    // Each damaged copy keeps a name of its own; none is replaced.
    const std::string copy =
        set_aside == 0 ? path + ".damaged" : path + ".damaged." + std::to_string(set_aside);
    EXPECT_EQ(ReadAll(copy), c.text);
    EXPECT_EQ(h.set_aside, copy) << c.text;
    EXPECT_EQ(h.load_problem, "it holds no report history") << c.text;
    ++set_aside;
    ASSERT_TRUE(h.Save());
  }
  EXPECT_EQ(ReadAll(path + ".damaged"), R"({"version":2})");
}

// An unreadable history is set aside whole, as a damaged one is, so the reports sent from then
// on are kept; where it cannot be moved either, it is never overwritten.
TEST(ReportHistory, AnUnreadableHistoryIsSetAsideOrNeverOverwritten) {
  if (::geteuid() == 0 && !dvh_can_become_nobody()) GTEST_SKIP() << kNoOtherUser;
  TempDir dir("history");
  const std::string path = dir / "bug_reports.json";
  ReportHistory first(path);
  first.reports = {Entry("kept")};
  ASSERT_TRUE(first.Save());
  const std::string before = ReadAll(path);

  // Read refused as an ordinary user would meet it: the file is the owner's only and the
  // reader is someone else (as root, a child that drops to nobody). A folder open to the reader
  // lets the file be moved, unless every name it may be set aside under is taken (folders there,
  // from ".damaged" on); one the reader cannot write keeps it in place.
  const struct {
    const char *what;
    bool writable;
    int taken;             // set-aside names taken: ".damaged", ".damaged.1", ...
    const char *moved_to;  // null: it cannot be moved
  } cases[] = {
      {"movable", true, 0, ".damaged"},
      {"read-only folder", false, 0, nullptr},
      {"the last set-aside name free", true, 999, ".damaged.999"},
      {"every set-aside name taken, in a writable folder", true, 1000, nullptr},
  };
  const auto set_aside_name = [&](int n) { return path + ".damaged" + (n ? "." + std::to_string(n) : ""); };
  for (const auto &c : cases) {
    for (int n = 0; n < c.taken; ++n) fs::create_directory(set_aside_name(n));
    const bool movable = c.moved_to != nullptr;
    const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.path(), c.writable ? fs::perms::all : read_only);
    fs::permissions(path, fs::perms::none);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      ReportHistory h(path);
      h.Load();
      if (!h.reports.empty()) ::_exit(4);
      if (h.set_aside != (movable ? path + c.moved_to : std::string())) ::_exit(7);
      if (h.load_problem != "it cannot be read: Permission denied") ::_exit(8);
      const bool saved = h.Add(Entry("new"));
      if (h.reports.size() != 1) ::_exit(6);  // kept in memory either way
      ::_exit(saved == movable ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << " (5: the save returned " << !movable
                                      << "; 7, 8: the set-aside name or the cause was not told)";
    fs::permissions(dir.path(), fs::perms::owner_all);
    if (movable) {
      const std::string moved = path + c.moved_to;
      fs::permissions(moved, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(ReadAll(moved), before) << c.what << ": the unreadable file keeps every byte";
      ReportHistory back(path);
      back.Load();
      ASSERT_EQ(back.reports.size(), 1u) << c.what;
      EXPECT_EQ(back.reports[0].ticket, "new");
      fs::remove(path);
      fs::rename(moved, path);
    } else {
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(ReadAll(path), before) << c.what << ": the receipts are kept";
      EXPECT_EQ(fs::exists(set_aside_name(0)), c.taken > 0) << c.what;
    }
    for (int n = 0; n < c.taken; ++n) fs::remove(set_aside_name(n));
  }

  // A folder where the file should be cannot be read either: it is moved aside with all in it.
  const std::string folder = dir / "folder.json";
  fs::create_directory(folder);
  Write(folder + "/inside", "x");
  ReportHistory h(folder);
  h.Load();
  EXPECT_TRUE(h.Save());
  EXPECT_TRUE(fs::is_regular_file(folder));
  EXPECT_EQ(ReadAll(folder + ".damaged/inside"), "x");
}

// Whatever kind of thing stands where the history should be, Load tells its owner why it did not
// take it and the name it set it aside under; a history it took, or none, tells nothing.
TEST(ReportHistory, LoadTellsWhatItSetAsideAndWhy) {
  TempDir dir("history");
  const std::string path = dir / "bug_reports.json";
  const struct {
    const char *what;
    std::function<void()> plant;
    const char *problem;
    fs::file_type kept_as;
  } cases[] = {
      {"a history", [&] { Write(path, R"({"reports":[]})"); }, "", fs::file_type::regular},
      {"nothing", [] {}, "", fs::file_type::not_found},
      {"damaged", [&] { Write(path, "{\"reports\":"); }, "it holds no report history",
       fs::file_type::regular},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file",
       fs::file_type::fifo},
      {"a folder", [&] { fs::create_directory(path); }, "it is not a regular file", fs::file_type::directory},
      // A link that cannot be followed is kept where it is, as every link to no file is.
      {"a link to itself", [&] { fs::create_symlink(path, path); },
       "it cannot be read: Too many levels of symbolic links", fs::file_type::symlink},
  };
  for (const auto &c : cases) {
    c.plant();
    ReportHistory h(path);
    h.Load();
    const bool set = *c.problem != '\0' && c.kept_as != fs::file_type::symlink;
    EXPECT_EQ(h.load_problem, c.problem) << c.what;
    EXPECT_EQ(h.set_aside, set ? path + ".damaged" : "") << c.what;
    const std::string where = set ? path + ".damaged" : path;
    EXPECT_EQ(fs::symlink_status(where).type(), c.kept_as) << c.what << ": set aside as it was";
    fs::remove(where);
  }
  // A read that fails is no end of the file: this process's memory as a file, whose first page is
  // never mapped, is a history that cannot be read, not a damaged one.
  ASSERT_EQ(::symlink("/proc/self/mem", path.c_str()), 0);
  ReportHistory h(path);
  h.Load();
  EXPECT_EQ(h.load_problem, std::string("it cannot be read: ") + std::strerror(EIO));
  EXPECT_TRUE(h.reports.empty());
  EXPECT_EQ(h.set_aside, path + ".damaged");
  EXPECT_EQ(fs::symlink_status(path + ".damaged").type(), fs::file_type::symlink) << "set aside as it was";
}

// A save killed before its rename leaves its new file beside the history; the next load
// removes it once it is a day old, and nothing that only looks like one.
TEST(ReportHistory, LoadRemovesTheNewFilesOfKilledSaves) {
  for (const bool history : {true, false}) {
    TempDir dir("history");
    const std::string path = dir / "bug_reports.json";
    if (history) {
      ReportHistory first(path);
      first.reports = {Entry("kept")};
      ASSERT_TRUE(first.Save());
    }
    std::vector<zel_test::Planted> planted = zel_test::PlantBeside(dir.path(), "bug_reports.json", ".new");
    // The set-aside copies of damaged histories, a day old and more: the 10th to the 100th have
    // the length of a killed save's file and differ from it by the suffix alone.
    for (const char *copy :
         {".damaged", ".damaged.9", ".damaged.10", ".damaged.99", ".damaged.100", ".damaged.999"}) {
      const std::string name = std::string("bug_reports.json") + copy;
      Write(dir / name, "{}");
      fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(48));
      planted.push_back({name, true});
    }
    ReportHistory h(path);
    h.Load();
    EXPECT_EQ(zel_test::StaleFilesLeft(dir.path(), planted), "") << (history ? "beside a history" : "alone");
    EXPECT_EQ(Tickets(h), history ? std::vector<std::string>{"kept"} : std::vector<std::string>{});
  }
}

// A history the player linked to a copy elsewhere is read and saved through the link: the link
// stays and the copy holds the new list. A link to nothing or to a folder is neither set aside nor
// written over: Load names it, Save refuses with what it points to.
TEST(ReportHistory, ASaveFollowsALinkToAFileAndRefusesAnyOtherLink) {
  TempDir dir("history");
  const std::string path = dir / "bug_reports.json";
  fs::create_directories(dir / "synced/folder");
  {
    ReportHistory copy(dir / "synced/bug_reports.json");
    copy.reports = {Entry("old")};
    ASSERT_TRUE(copy.Save());
  }
  const std::string folder = fs::canonical(dir / "synced/folder").string();
  const struct {
    const char *what;
    const char *to;
    std::string problem;  // of the load; the save's cause without "it "
  } cases[] = {
      {"a link to a file", "synced/bug_reports.json", ""},
      {"a link to nothing", "synced/gone.json", "it is a symbolic link to synced/gone.json, which does not exist"},
      {"a link to a folder", "synced/folder", "it is a symbolic link to " + folder + ", a folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    fs::create_symlink(c.to, path);
    ReportHistory h(path);
    h.Load();
    EXPECT_EQ(h.load_problem, c.problem);
    EXPECT_EQ(h.set_aside, "");
    EXPECT_EQ(Tickets(h), c.problem.empty() ? std::vector<std::string>{"old"} : std::vector<std::string>{});
    EXPECT_EQ(h.Add(Entry("new", 2)), c.problem.empty());
    EXPECT_EQ(h.save_problem, c.problem.empty() ? "" : c.problem.substr(3));
    EXPECT_EQ(fs::read_symlink(path), c.to) << "the link stays";
    EXPECT_FALSE(fs::exists(dir / "synced/gone.json"));
    EXPECT_TRUE(fs::is_empty(dir / "synced/folder"));
  }
  ReportHistory copy(dir / "synced/bug_reports.json");
  copy.Load();
  EXPECT_EQ(Tickets(copy), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(fs::status(copy.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "synced"), fs::directory_iterator()), 2) << "no temporary left";
}

// Each load tells its own cause: a history loaded again after a refused link, and now kept
// unread for its size, refuses the save for that size; loaded again over a readable file, it
// saves.
TEST(ReportHistory, EachLoadForgetsTheCauseOfTheLoadBefore) {
  TempDir dir("history");
  const std::string path = dir / "bug_reports.json";
  fs::create_symlink("gone.json", path);
  ReportHistory h(path);
  h.Load();
  EXPECT_FALSE(h.Save());
  EXPECT_EQ(h.save_problem, "is a symbolic link to gone.json, which does not exist");
  fs::remove(path);
  Write(path, R"({"version":1,"reports":[]})");
  ASSERT_EQ(::truncate(path.c_str(), off_t(dvh::kHistoryMaxBytes) + 1), 0);
  h.Load();
  EXPECT_EQ(h.load_problem, dvh::kHistoryTooLarge);
  EXPECT_FALSE(h.Save());
  EXPECT_EQ(h.save_problem, "the file there could not be read and is kept as it is");
  fs::remove(path);
  fs::create_symlink("gone.json", path);
  h.Load();
  fs::remove(path);
  Write(path, R"({"version":1,"reports":[]})");
  h.Load();
  EXPECT_EQ(h.load_problem, "");
  EXPECT_TRUE(h.Add(Entry("new"))) << h.save_problem;
}

// The history is read in pieces up to its bound, whatever size the file claims: a history of
// exactly the bound loads; one a byte past it, and a sparse one of 16 GiB, cannot be read, are kept
// as they stand (never set aside, never written over), and are answered at once.
TEST(ReportHistory, AHistoryPastTheBoundIsKeptUnread) {
  std::promise<void> finished;
  std::thread watchdog([done = finished.get_future()]() mutable {
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
      ADD_FAILURE() << "the history's read did not end";
      std::_Exit(1);
    }
  });
  TempDir dir("history");
  const std::string path = dir / "bug_reports.json";
  const std::string head = R"({"version":1,"reports":[{"ticket":"T","receipt":"R","status":"new"}]})";
  const struct {
    const char *what;
    off_t size;
    bool read;
  } cases[] = {
      {"a byte under the bound", off_t(dvh::kHistoryMaxBytes) - 1, true},
      {"the bound", off_t(dvh::kHistoryMaxBytes), true},
      {"a byte past the bound", off_t(dvh::kHistoryMaxBytes) + 1, false},
      {"16 GiB, sparse", off_t(16) << 30, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Write(path, head);
    // Blanks after the object, so the history at the bound is one that reads; then sparse zeros.
    ASSERT_EQ(::truncate(path.c_str(), std::min<off_t>(c.size, 1 << 26)), 0);
    {
      std::FILE *f = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fseek(f, long(head.size()), SEEK_SET);
      const std::string blanks(std::min<off_t>(c.size, off_t(dvh::kHistoryMaxBytes) + 1) - off_t(head.size()), ' ');
      std::fwrite(blanks.data(), 1, blanks.size(), f);
      std::fclose(f);
    }
    ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
    const auto start = std::chrono::steady_clock::now();
    ReportHistory h(path);
    h.Load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(Tickets(h), c.read ? std::vector<std::string>{"T"} : std::vector<std::string>{});
    EXPECT_EQ(h.load_problem, c.read ? "" : dvh::kHistoryTooLarge);
    EXPECT_EQ(h.set_aside, "");
    EXPECT_EQ(h.kept_unread(), !c.read);
    EXPECT_EQ(h.Add(Entry("new", 2)), c.read);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (!c.read) {
      EXPECT_EQ(h.save_problem, "the file there could not be read and is kept as it is");
      EXPECT_EQ(st.st_size, c.size) << "kept as it stands";
      std::string first(head.size(), '\0');
      std::FILE *f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(std::fread(first.data(), 1, first.size(), f), first.size());
      std::fclose(f);
      EXPECT_EQ(first, head);
    }
    RecordProperty(std::string("load_seconds_") + (c.read ? "read" : "refused") + std::to_string(c.size), std::to_string(seconds));
    fs::remove(path);
  }
  finished.set_value();
  watchdog.join();
}

// No save writes a history the readers would refuse: one of exactly the bound is written (and
// read back), one a byte past it is not.
TEST(ReportHistory, NoSaveWritesAHistoryPastTheBound) {
  TempDir dir("history");
  ReportHistory h(dir / "bug_reports.json");
  h.reports = {Entry("a")};
  h.reports[0].player_message = "m";
  ASSERT_TRUE(h.Save());
  const std::uintmax_t around = fs::file_size(h.path()) - 1;  // all but the message's one byte
  fs::remove(h.path());
  h.reports[0].player_message = std::string(dvh::kHistoryMaxBytes - around + 1, 'm');
  EXPECT_FALSE(h.Save());
  EXPECT_EQ(h.save_problem, "it would be larger than 16 MiB");
  EXPECT_FALSE(fs::exists(h.path()));
  h.reports[0].player_message.pop_back();
  ASSERT_TRUE(h.Save()) << h.save_problem;
  EXPECT_EQ(fs::file_size(h.path()), dvh::kHistoryMaxBytes);
  ReportHistory read(h.path());
  read.Load();
  EXPECT_EQ(read.reports.size(), 1u) << read.load_problem;
}

TEST(ReportHistory, AKilledSaveLeavesTheOldOrTheNewFile) {
  TempDir dir("history");
  const std::string path = dir / "bug_reports.json";
  ReportHistory old_history(path), new_history(path);
  // Big enough that a save takes a while to write and sync.
  TrackedReport a = Entry("old"), b = Entry("new");
  a.description = std::string(4 << 20, 'a');
  b.description = std::string(4 << 20, 'b');
  old_history.reports = {a};
  new_history.reports = {b};
  ASSERT_TRUE(new_history.Save());
  const std::string new_text = ReadAll(path);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(old_history.Save());
  const std::string old_text = ReadAll(path);
  const auto save_time = std::chrono::steady_clock::now() - start;

  std::mt19937 random(7);
  int saw_old = 0, saw_new = 0, killed = 0;
  // The kill points spread over the writer's own time; under load a child runs slower than
  // the measurement, so the spread widens while only the old file has been seen.
  double spread = 1.5;
  for (int i = 0; i < 120 && (i < 40 || saw_old == 0 || saw_new == 0); ++i) {
    if (i >= 10 && saw_new == 0) spread *= 1.3;
    ASSERT_TRUE(old_history.Save());
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) ::_exit(new_history.Save() ? 0 : 1);
    // Kill points spread over the writer's own time, and a little past it.
    std::this_thread::sleep_for(save_time * std::uniform_real_distribution<>(0.0, spread)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    const std::string text = ReadAll(path);
    ASSERT_TRUE(text == old_text || text == new_text) << "a torn history of " << text.size() << " bytes";
    saw_old += text == old_text;
    saw_new += text == new_text;
  }
  EXPECT_GT(killed, 0);
  EXPECT_GT(saw_old, 0);
  EXPECT_GT(saw_new, 0);
}

TEST(ReportHistory, AddRemoveAndMarkSeen) {
  TempDir dir("history");
  ReportHistory h(dir / "bug_reports.json");
  TrackedReport flagged = Entry("a", 5);
  flagged.unseen = true;
  h.reports = {flagged, Entry("b", 5)};
  ASSERT_TRUE(h.Add(Entry("a", 5)));  // replaces, losing the flag; equal times keep order
  EXPECT_EQ(Tickets(h), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(h.reports[1].unseen);
  for (int i = 0; i < 50; ++i) h.reports.push_back(Entry("n" + std::to_string(i), 100 + i));
  EXPECT_TRUE(h.Add(Entry("ancient", 0)));
  EXPECT_EQ(h.reports.size(), 50u);
  EXPECT_EQ(h.reports.back().ticket, "n0");  // the old report was dropped at once

  h.reports = {Entry("x"), Entry("y")};
  h.reports[0].unavailable = true;
  h.reports[1].message_unseen = true;
  EXPECT_FALSE(h.MarkSeen("x"));
  EXPECT_TRUE(h.MarkSeen("y"));
  EXPECT_FALSE(h.MarkSeen("y"));
  EXPECT_TRUE(h.reports[0].unavailable);
  EXPECT_TRUE(h.Remove("x"));
  EXPECT_FALSE(h.Remove("x"));
}

TEST(ReportHistory, NextUnseen) {
  auto flagged = [](const char *ticket, bool unseen, bool message, std::int64_t revision) {
    TrackedReport r = Entry(ticket);
    r.unseen = unseen;
    r.message_unseen = message;
    r.status_updated_at = revision;
    return r;
  };
  struct Case {
    std::vector<TrackedReport> reports;
    std::string next;
  } cases[] = {
      {{}, ""},
      {{flagged("a", false, false, 9)}, ""},
      {{flagged("a", true, false, 9), flagged("b", false, true, 1)}, "b"},
      {{flagged("a", false, true, 3), flagged("b", false, true, 3)}, "a"},
      {{flagged("a", false, true, 3), flagged("b", false, true, 4)}, "b"},
      {{flagged("a", false, true, 3), flagged("b", true, false, 9)}, "a"},
      {{flagged("a", true, false, 3), flagged("b", true, false, 4)}, "b"},
  };
  for (const Case &c : cases) {
    ReportHistory h("unused");
    h.reports = c.reports;
    EXPECT_EQ(h.NextUnseen(), c.next);
    EXPECT_EQ(h.HasUnseen(), std::any_of(c.reports.begin(), c.reports.end(),
                                         [](const TrackedReport &r) { return r.unseen; }));
  }
}

TEST(ReportHistory, RecordTestFeedback) {
  ReportHistory h("unused");
  TrackedReport asked = Entry("t");
  asked.status = "awaiting_player_test";
  asked.status_updated_at = 7;
  struct Case {
    std::string status, ticket, answer;
    std::int64_t revision;
    bool stored;
  } cases[] = {
      {"awaiting_player_test", "t", "fixed", 7, true},
      {"awaiting_player_test", "t", "not_fixed", 7, true},
      {"awaiting_player_test", "t", "fixed", 6, false},
      {"awaiting_player_test", "t", "works", 7, false},
      {"awaiting_player_test", "u", "fixed", 7, false},
      {"investigating", "t", "fixed", 7, false},
  };
  for (const Case &c : cases) {
    asked.status = c.status;
    h.reports = {asked};
    EXPECT_EQ(h.RecordTestFeedback(c.ticket, c.revision, c.answer), c.stored) << c.answer;
    EXPECT_EQ(h.reports[0].test_feedback, c.stored ? c.answer : "");
    EXPECT_EQ(h.reports[0].test_feedback_revision, c.stored ? 7 : 0);
    EXPECT_FALSE(h.reports[0].unseen);
  }
}

TEST(ReportHistory, ApplyTakesTheServiceRecords) {
  auto record = [](const char *ticket, const char *status, std::int64_t revision,
                   const char *fixed = "", const char *message = "", const char *feedback = "") {
    return ReportStatus{ticket, status, revision, fixed, message, feedback};
  };
  TrackedReport base = Entry("t");
  base.status = "investigating";
  base.status_updated_at = 3;
  base.player_message = "old";
  base.message_unseen = true;

  struct Case {
    const char *name;
    std::vector<ReportStatus> records;
    std::vector<std::string> asked;
    bool changed;
    const char *status;
    bool unseen, message_unseen, unavailable;
  } cases[] = {
      {"same record", {record("t", "investigating", 3, "", "old")}, {"t"}, false, "investigating",
       false, true, false},
      {"unknown word", {record("t", "reopened", 9)}, {"t"}, false, "investigating", false, true, false},
      {"missing from the reply", {}, {"t"}, true, "investigating", false, true, true},
      {"other ticket", {record("u", "fixed", 9)}, {"t"}, true, "investigating", false, true, true},
      {"only the fixed version", {record("t", "investigating", 3, "1.2", "old")}, {}, true,
       "investigating", true, true, false},
      {"message emptied", {record("t", "fixed", 4)}, {}, true, "fixed", true, false, false},
      {"new message", {record("t", "investigating", 3, "", "new")}, {}, true, "investigating", true,
       true, false},
  };
  for (const Case &c : cases) {
    ReportHistory h("unused");
    h.reports = {base};
    h.reports[0].message_unseen = std::string(c.name) == "new message" ? false : true;
    EXPECT_EQ(h.Apply(c.records, c.asked), c.changed) << c.name;
    const TrackedReport &r = h.reports[0];
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.unseen, c.unseen) << c.name;
    EXPECT_EQ(r.message_unseen, c.message_unseen) << c.name;
    EXPECT_EQ(r.unavailable, c.unavailable) << c.name;
  }

  // Unavailable twice: the second call changes nothing; a record brings the report back.
  ReportHistory h("unused");
  h.reports = {base};
  EXPECT_TRUE(h.Apply({}, {"t"}));
  EXPECT_FALSE(h.Apply({}, {"t"}));
  EXPECT_TRUE(h.Apply({record("t", "investigating", 3, "", "old")}, {"t"}));
  EXPECT_FALSE(h.reports[0].unavailable);
  EXPECT_FALSE(h.reports[0].unseen);

  // The service's answer to a test question is stored for the status revision it came with.
  h.reports[0].status = "awaiting_player_test";
  EXPECT_TRUE(h.Apply({record("t", "awaiting_player_test", 3, "", "old", "fixed")}, {}));
  EXPECT_EQ(h.reports[0].test_feedback, "fixed");
  EXPECT_EQ(h.reports[0].test_feedback_revision, 3);
  EXPECT_FALSE(h.reports[0].unseen);
  EXPECT_FALSE(h.Apply({record("t", "awaiting_player_test", 3, "", "old", "fixed")}, {}));
  EXPECT_TRUE(h.Apply({record("t", "awaiting_player_test", 8, "", "old")}, {}));
  EXPECT_EQ(h.reports[0].test_feedback, "");
  EXPECT_EQ(h.reports[0].test_feedback_revision, 8);
  EXPECT_TRUE(h.reports[0].unseen);
}

}  // namespace
