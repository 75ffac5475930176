// Quick Save and Quick Load against stand-in game functions: small functions in the shape the
// translator gives them, at the guest addresses of the edition's slots.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../gamepad/log_capture.h"
#include "../gamepad/test_edition.h"
#include "../runtime/guest_fixture.h"
#include "../runtime/guest_fn.h"
#include "dvh_edition.h"
#include "dvh_temp_folder.h"
#include "lx_quick.h"

namespace {

// What the stand-in game saw and answers.
struct Game {
  std::vector<std::string> calls;
  std::string folder = "D:\\SAVES";
  uint32_t header_ok = 1, save_result = 1, refuses = 0;
  int32_t load_result = 0;
  std::string saved_path, saved_name;
  // The ecx values received: front_seen from the window's before call, game_seen from a save or a
  // load.
  uint32_t front_seen = 0, game_seen = 0;
};
Game g;

// The dispatch rows, the GUEST_BEGIN addresses and the variables written in SetUp all go through
// this one conversion. Using a raw slot in one of those places could make the addresses disagree.
uint32_t at(uint32_t slot) {
  return dvh_gva_or_canonical(slot);
}
constexpr uint32_t kRefuserMethod = 0x5F0000;
// These objects lie inside the 0x500000 to 0x5FFFFF block allocated in SetUp and must not overlap.
// The table entry used is at 0x5E0100 + 0x1FC = 0x5E02FC, clear of the busy byte at 0x5E0200 +
// 0x38 = 0x5E0238.
constexpr uint32_t kRefuser = 0x5E0000, kRefuserTable = 0x5E0100, kBusyObject = 0x5E0200;

// Reads up to the first zero byte and has no length limit, so the text must be terminated in guest
// memory.
std::string guest_text(uint32_t address) {
  std::string s;
  for (uint8_t c; (c = vz_rd8(address)) != 0; ++address) s += (char)c;
  return s;
}

// void __cdecl saves_folder(int, char *buffer, int size)
void fn_saves_folder() {
  GUEST_BEGIN(at(LX_QS_SLOT_SAVES_FOLDER));
  g.calls.push_back("folder");
  const uint32_t buffer = GUEST_ARG(1);
  // The bound is inclusive so that the last round writes the terminating zero. An empty folder
  // therefore still writes one byte. The size argument is not looked at.
  for (size_t i = 0; i <= g.folder.size(); ++i)
    vz_wr8(buffer + (uint32_t)i, i < g.folder.size() ? g.folder[i] : 0);
  GUEST_RET(0);
}
// bool __cdecl read_header(const char *path, header *out)
void fn_read_header() {
  GUEST_BEGIN(at(LX_QS_SLOT_READ_HEADER));
  g.calls.push_back("header " + guest_text(GUEST_ARG(0)));
  // A marker that shows which part of the header reaches the load: fn_load logs the first byte
  // behind its second argument, and the tests expect H there, which is offset 55 of this buffer.
  vz_wr8(GUEST_ARG(1) + 55, 'H');
  eax = g.header_ok ? 0x101 : 0x100;  // only the low byte counts
  GUEST_RET(0);
}
// void __cdecl load_failed(int code)
void fn_load_failed() {
  GUEST_BEGIN(at(LX_QS_SLOT_LOAD_FAILED));
  g.calls.push_back("load failed " + std::to_string((int32_t)GUEST_ARG(0)));
  GUEST_RET(0);
}
// int __thiscall game::load(const char *path, const void *header_part)
void fn_load() {
  GUEST_BEGIN(at(LX_QS_SLOT_LOAD));
  g.game_seen = ecx;
  g.calls.push_back(std::string("load ") + guest_text(GUEST_ARG(0)) + " " + (char)vz_rd8(GUEST_ARG(1)));
  // A negative result travels as its 32-bit pattern: -3 becomes 0xFFFFFFFD here, and
  // fn_load_failed casts it back to log -3.
  eax = (uint32_t)g.load_result;
  GUEST_RET(8);
}
// int __thiscall game::save(const char *path, const char *name)
void fn_save() {
  GUEST_BEGIN(at(LX_QS_SLOT_SAVE));
  g.game_seen = ecx;
  g.saved_path = guest_text(GUEST_ARG(0));
  g.saved_name = guest_text(GUEST_ARG(1));
  g.calls.push_back("save");
  eax = g.save_result;
  GUEST_RET(8);
}
// void __thiscall game::before_load()
void fn_before_load() {
  GUEST_BEGIN(at(LX_QS_SLOT_BEFORE_LOAD));
  g.calls.push_back("before load");
  GUEST_RET(0);
}
// void __thiscall window::before()
void fn_front_before() {
  GUEST_BEGIN(at(LX_QS_SLOT_FRONT_BEFORE));
  g.front_seen = ecx;
  g.calls.push_back("front before");
  GUEST_RET(0);
}
// void __thiscall window::after(int)
void fn_front_after() {
  GUEST_BEGIN(at(LX_QS_SLOT_FRONT_AFTER));
  g.calls.push_back("front after " + std::to_string(GUEST_ARG(0)));
  GUEST_RET(4);
}
// bool __thiscall refuser::refuses_save()
void fn_refuser() {
  GUEST_BEGIN(kRefuserMethod);
  g.calls.push_back("refuser");
  // Both answers have nonzero upper bits, so a caller that tests the whole register instead of the
  // low byte would take 0xFF00 for a refusal.
  eax = g.refuses ? 0xFF01 : 0xFF00;
  GUEST_RET(0);
}

// The host hooks are lambdas without captures and cannot reach the fixture's members, so what they
// read and record lives in these globals.
lx_quick_probe_t g_probe;
std::vector<std::string> g_notices;
int32_t g_gate_failure;
dvh_vpath *g_drives;

class Quick : public GuestFixture {
 protected:
  void SetUp() override {
    rows = {{at(LX_QS_SLOT_FRONT_BEFORE), 0, fn_front_before},
            {at(LX_QS_SLOT_FRONT_AFTER), 0, fn_front_after},
            {at(LX_QS_SLOT_READ_HEADER), 0, fn_read_header},
            {at(LX_QS_SLOT_SAVES_FOLDER), 0, fn_saves_folder},
            {at(LX_QS_SLOT_LOAD_FAILED), 0, fn_load_failed},
            {at(LX_QS_SLOT_LOAD), 0, fn_load},
            {at(LX_QS_SLOT_SAVE), 0, fn_save},
            {at(LX_QS_SLOT_BEFORE_LOAD), 0, fn_before_load},
            {kRefuserMethod, 0, fn_refuser}};
    // The slots' addresses need not ascend in the order listed above, so the rows are sorted by
    // address before they are handed over.
    std::sort(rows.begin(), rows.end(),
              [](const lx_dispatch_row_t &a, const lx_dispatch_row_t &b) { return a.va < b.va; });
    start(rows.data(), rows.size());
    ASSERT_NE(gm_alloc_pages(0x500000, 0x100000, "image"), 0u);
    // The refusing object and the busy flag's object, reached through their variables.
    vz_wr32(at(LX_QS_SLOT_REFUSER), kRefuser);
    // The refuser is found in steps: the variable holds the object, the object's first word holds
    // its method table, and the entry at 0x1FC holds the method's address.
    vz_wr32(kRefuser, kRefuserTable);
    vz_wr32(kRefuserTable + 0x1FC, kRefuserMethod);
    vz_wr32(at(LX_QS_SLOT_BUSY), kBusyObject);
    vz_wr8(kBusyObject + 0x38, 0);

    // The globals outlive a test, so each is set back here. The default probe stands for a level
    // in front, with its window object at 0x5E0400.
    g = Game{};
    g_probe = {1, 3, 1, 0x5E0400, "CPlayWnd"};
    g_notices.clear();
    g_gate_failure = 0;
    folder = make_temp_folder("dvh-quick");
    ASSERT_FALSE(folder.empty());
    // The folder is lower case on disk while the game says D:\SAVES, so finding the quick file
    // depends on the drive lookup matching the two spellings.
    mkdir((folder + "/saves").c_str(), 0755);
    g_drives = dvh_vpath_new();
    ASSERT_EQ(dvh_vpath_mount(g_drives, 'D', folder.c_str()), 1);
    lx_quick_host_t host = {};
    host.probe = [](lx_quick_probe_t *out) {
      *out = g_probe;
      return (int32_t)1;
    };
    host.notice = [](const char *text, uint32_t) { g_notices.push_back(text); };
    host.translate = [](const char *text) -> const char * {
      // Static so that the returned pointer stays valid after the hook returns, until the next
      // call overwrites it. The tr(...) wrapper lets a test see that a notice went through
      // translation.
      static std::string s;
      s = std::string("tr(") + text + ")";
      return s.c_str();
    };
    // Longer than a save name may be: the first 20 of its 30 bytes are "Sauvegarde rapide de", the
    // name the save test expects.
    host.translate_cp = [](const char *) -> const char * { return "Sauvegarde rapide de la partie"; };
    host.save_failed = []() {
      // Reading the flag also clears it, so a second call answers 0 until a test sets it again.
      const int32_t v = g_gate_failure;
      g_gate_failure = 0;
      return v;
    };
    host.vpath = []() { return g_drives; };
    lx_quick_set_host(&host);
    lx_quick_reset();
  }
  void TearDown() override {
    // The host goes first because its vpath hook hands out g_drives, which is freed next.
    lx_quick_set_host(nullptr);
    dvh_vpath_free(g_drives);
    // The file must go before its folders, since rmdir removes only empty ones. In tests that made
    // no file this unlink fails, and that is ignored.
    unlink((folder + "/saves/SAVEGAME.QCK").c_str());
    rmdir((folder + "/saves").c_str());
    rmdir(folder.c_str());
    GuestFixture::TearDown();
  }
  static void pump(void *) { lx_quick_pump(lx_quick_guest_ops()); }
  // A failed ASSERT inside this helper returns from the helper alone; the calling test goes on.
  void frame() { ASSERT_EQ(lx_run(pump, nullptr), 0); }
  void make_quick_file() {
    FILE *f = fopen((folder + "/saves/savegame.qck").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    rename((folder + "/saves/savegame.qck").c_str(), (folder + "/saves/SAVEGAME.QCK").c_str());
  }
  // Each entry is followed by "; ", so searching for "save;" finds a finished save entry, while
  // "load" matches the load, the before load and the load failed entries.
  std::string calls() const {
    std::string s;
    for (const std::string &c : g.calls) s += c + "; ";
    return s;
  }
  std::vector<lx_dispatch_row_t> rows;
  std::string folder;
  LogCapture log;
};

TEST_F(Quick, TwoPressesBeforeAFrameGiveOneSave) {
  lx_quick_request(1);
  lx_quick_request(1);
  EXPECT_EQ(lx_quick_pending(), 1);
  frame();
  // A second frame shows that the two requests were merged: a queued one would add another round
  // of calls here.
  frame();
  EXPECT_EQ(lx_quick_pending(), 0);
  EXPECT_EQ(calls(), "folder; refuser; front before; save; front after 1; ");
  EXPECT_EQ(g.saved_path, "D:\\SAVES\\SAVEGAME.QCK");
  EXPECT_EQ(g.saved_name, "Sauvegarde rapide de") << "at most 20 bytes";
  EXPECT_EQ(g.front_seen, 0x5E0400u);
  EXPECT_EQ(g.game_seen, at(LX_QS_SLOT_GAME));
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], "tr(Quick saved)");
  EXPECT_EQ(log.count("[quick-save] saved D:\\SAVES\\SAVEGAME.QCK"), 1) << log.text();
}

// The table also fixes which reason wins. A busy game with no file reports "not available now",
// not "No Quick Save yet", so the game's state is judged before the file is looked for.
TEST_F(Quick, RefusalsAndTheirNotices) {
  struct Case {
    const char *what;
    int save;
    lx_quick_probe_t probe;
    uint32_t refuses, busy;
    bool file;
    const char *logged, *notice;
  } cases[] = {
      {"load in the menu, no file",
       0,
       {1, 1, 4, 0x5E0400, "CMainWnd"},
       0,
       0,
       false,
       "Quick Load refused: No Quick Save yet",
       "tr(No Quick Save yet)"},
      {"save in the menu",
       1,
       {1, 1, 4, 0x5E0400, "CMainWnd"},
       0,
       0,
       true,
       "Quick Save refused: Quick Save works in a level",
       "tr(Quick Save works in a level)"},
      {"the game refuses",
       1,
       {1, 3, 1, 0x5E0400, "CPlayWnd"},
       1,
       0,
       true,
       "Quick Save refused: Quick Save is not available now",
       "tr(Quick Save is not available now)"},
      {"busy save",
       1,
       {1, 3, 1, 0x5E0400, "CPlayWnd"},
       0,
       1,
       true,
       "Quick Save refused: Quick Save is not available now",
       "tr(Quick Save is not available now)"},
      {"busy load, no file",
       0,
       {1, 3, 1, 0x5E0400, "CPlayWnd"},
       0,
       1,
       false,
       "Quick Load refused: Quick Load is not available now",
       "tr(Quick Load is not available now)"},
  };
  for (const Case &c : cases) {
    g = Game{};
    g.refuses = c.refuses;
    vz_wr8(kBusyObject + 0x38, (uint8_t)c.busy);
    g_probe = c.probe;
    g_notices.clear();
    // The cases share one folder, so the file is made or removed each time, whatever the previous
    // case left.
    if (c.file)
      make_quick_file();
    else
      unlink((folder + "/saves/SAVEGAME.QCK").c_str());
    // The log keeps growing across cases and two of them log the same text, so the count is
    // compared with its earlier value. The line feed makes the match run to the end of the line.
    const int before = log.count(std::string("[quick-save] ") + c.logged + "\n");
    lx_quick_request(c.save);
    frame();
    EXPECT_EQ(log.count(std::string("[quick-save] ") + c.logged + "\n"), before + 1) << c.what << "\n"
                                                                                     << log.text();
    ASSERT_EQ(g_notices.size(), 1u) << c.what;
    EXPECT_EQ(g_notices[0], c.notice) << c.what;
    EXPECT_EQ(calls().find("save;"), std::string::npos) << c.what;
    EXPECT_EQ(calls().find("load"), std::string::npos) << c.what;
  }
}

TEST_F(Quick, IgnoredUnderAnotherWindow) {
  g_probe = {2, 2, 2, 0x5E0500, "CInGameOptionsWnd"};
  lx_quick_request(1);
  frame();
  EXPECT_EQ(log.count("Quick Save ignored: no level or main menu in front (CInGameOptionsWnd)"), 1)
      << log.text();
  EXPECT_TRUE(g_notices.empty());
  // Not even the saves folder is asked for: the window check comes before any call into the game.
  EXPECT_EQ(calls(), "");
}

TEST_F(Quick, GateFailureMeansTheSaveFailed) {
  g_gate_failure = 1;  // a stale flag from earlier is cleared before the save
  lx_quick_request(1);
  frame();
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], "tr(Quick saved)");
  // Now the gate fails while the game writes: the game's nonzero answer is not enough.
  g_notices.clear();
  g = Game{};
  // This host has no translate hook, so the notice below arrives as plain text without tr(...).
  lx_quick_host_t host = {};
  host.probe = [](lx_quick_probe_t *out) {
    *out = g_probe;
    return (int32_t)1;
  };
  host.notice = [](const char *text, uint32_t) { g_notices.push_back(text); };
  // A save logs folder, refuser, front before and save. The hook thus answers 0 while fewer than
  // three entries exist, and 1 by the time the save has returned.
  host.save_failed = []() { return (int32_t)(g.calls.size() > 2 ? 1 : 0); };  // set once the save ran
  lx_quick_set_host(&host);
  lx_quick_request(1);
  frame();
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], "Quick Save failed");
  EXPECT_EQ(log.count("the game could not write D:\\SAVES\\SAVEGAME.QCK"), 1) << log.text();
  g.save_result = 0;
  g_notices.clear();
  // Without the hook the game's own zero answer must be enough to report a failure. The expected
  // count is 2 because the log still holds the earlier one.
  host.save_failed = nullptr;
  lx_quick_set_host(&host);
  lx_quick_request(1);
  frame();
  EXPECT_EQ(log.count("the game could not write"), 2);
}

TEST_F(Quick, LoadsFromALevelAndFromTheMenu) {
  make_quick_file();
  lx_quick_request(0);
  frame();
  EXPECT_EQ(calls(),
            "folder; refuser; header D:\\SAVES\\SAVEGAME.QCK; front before; before load; "
            "load D:\\SAVES\\SAVEGAME.QCK H; front after 1; ");
  EXPECT_EQ(log.count("loaded D:\\SAVES\\SAVEGAME.QCK"), 1) << log.text();
  EXPECT_TRUE(g_notices.empty());

  g = Game{};
  // From the menu the refuser and the window's before and after calls are skipped. A failed load
  // passes its code to the game's own load_failed, and no notice is shown.
  g_probe = {1, 1, 4, 0x5E0400, "CMainWnd"};
  g.load_result = -3;
  lx_quick_request(0);
  frame();
  EXPECT_EQ(calls(),
            "folder; header D:\\SAVES\\SAVEGAME.QCK; before load; load D:\\SAVES\\SAVEGAME.QCK H; "
            "load failed -3; ");
  EXPECT_EQ(log.count("the game could not load D:\\SAVES\\SAVEGAME.QCK (-3)"), 1) << log.text();
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(Quick, NotASaveLeavesTheGameUntouched) {
  make_quick_file();
  g.header_ok = 0;
  lx_quick_request(0);
  frame();
  // The header is checked before the front window or before_load is touched, so a rejected file
  // ends the sequence here.
  EXPECT_EQ(calls(), "folder; refuser; header D:\\SAVES\\SAVEGAME.QCK; ");
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], "tr(Quick Load failed)");
  EXPECT_EQ(log.count("D:\\SAVES\\SAVEGAME.QCK is not a save the game can read: nothing was loaded"), 1);
}

TEST_F(Quick, NoSavesFolderAndNoOps) {
  g.folder = "";
  lx_quick_request(1);
  frame();
  EXPECT_EQ(log.count("the game's saves folder could not be read"), 1) << log.text();
  EXPECT_EQ(calls(), "folder; ");
  // 259 characters and the 13 of "\SAVEGAME.QCK" would make 272. The request ends with the same
  // log line as the empty folder.
  g.folder = std::string(259, 'x');  // no room for the file name
  lx_quick_request(1);
  frame();
  EXPECT_EQ(log.count("the game's saves folder could not be read"), 2);
  lx_quick_request(1);
  // A pump without operations must leave the request pending rather than use it up; the reset is
  // what drops it.
  lx_quick_pump(nullptr);
  EXPECT_EQ(lx_quick_pending(), 1) << "waits for the next frame";
  lx_quick_reset();
  EXPECT_EQ(lx_quick_pending(), 0);
}

TEST_F(Quick, DefaultHostFindsNoGameWindowHere) {
  // A null host selects the built-in hooks, the same state TearDown leaves behind.
  lx_quick_set_host(nullptr);  // the host overlay's probe: no window stack in this guest
  lx_quick_request(1);
  frame();
  EXPECT_EQ(log.count("Quick Save ignored: no level or main menu in front"), 1) << log.text();
  EXPECT_EQ(calls(), "");
}

}  // namespace
