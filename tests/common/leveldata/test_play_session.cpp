/*
 * Runs whole play sessions and compares the lines they log, together with the counters and reasons
 * behind them. The session is state shared by the whole process, so each test holds a Log, which
 * closes whatever was open and routes new lines through collect into g_lines. Taking the lines
 * empties that list, so a comparison covers just what was written since the last take. A session
 * is begun first, then levels begin and end in it, and a restart is bracketed by its own begin and
 * end; the reason given for a level depends on what came before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvh_play_session.h"

namespace {

std::vector<std::string> g_lines;

void collect(const char *channel, const char *line) {
  g_lines.push_back(std::string(channel) + ": " + line);
}

// Collects the lines written from its start; ends any session left open, unlogged.
struct Log {
  Log() {
    // The log is detached before the old session ends, so its end line goes nowhere, and collect
    // is attached only to an empty list.
    dvh_session_set_log(nullptr);
    dvh_session_end();
    g_lines.clear();
    dvh_session_set_log(collect);
  }
  ~Log() {
    dvh_session_set_log(nullptr);
    dvh_session_end();
  }
  std::vector<std::string> take() {
    std::vector<std::string> lines;
    lines.swap(g_lines);
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST(PlaySession, BeginLinesOfBothKinds) {
  Log log;
  dvh_session_info_t campaign = {};
  campaign.game_build = "en-116";
  dvh_session_begin(&campaign);
  EXPECT_EQ(log.take(), (Lines{"session: type=campaign", "session: game_build=en-116",
                               "session: renderer=unknown", "session: saves=game"}));
  // The type was left at 0, yet the session counts as a campaign, whose kind is 1.
  EXPECT_EQ(dvh_session_kind(), 1);
  campaign.language = "de";
  campaign.renderer = "vulkan";
  dvh_session_begin(&campaign);
  EXPECT_EQ(log.take(), (Lines{"session: type=campaign", "session: game_build=en-116",
                               "session: renderer=vulkan", "session: language=de", "session: saves=game"}))
      << "a new session begins without an end line of the old";

  // The fields are filled by position. The empty string after the package is its layout, which is
  // logged as unknown just like a null one.
  dvh_session_info_t custom = {2,  "en-116",     "software",  nullptr,   "pkg",
                               "", "lvl\\a.scn", "texhw,sky", "limited", 1};
  dvh_session_begin(&custom);
  EXPECT_EQ(log.take(),
            (Lines{"session: type=custom", "session: package=pkg layout=unknown",
                   "session: start_level=a.scn", "session: game_build=en-116", "session: renderer=software",
                   "session: saves=custom package namespace", "session: capabilities=texhw,sky",
                   "session: compatibility=limited experimental=1"}));
  dvh_session_info_t bare = {};
  bare.type = 2;
  dvh_session_begin(&bare);
  EXPECT_EQ(log.take(),
            (Lines{"session: type=custom", "session: package=? layout=unknown", "session: start_level=?",
                   "session: game_build=unknown", "session: renderer=unknown",
                   "session: saves=custom package namespace", "session: capabilities=none",
                   "session: compatibility=unknown experimental=0"}));
  dvh_session_end();
  EXPECT_EQ(log.take(), (Lines{"session: end type=custom levels=0 world_generation=0"}));
  dvh_session_end();
  EXPECT_TRUE(log.take().empty()) << "no session is open";
  EXPECT_EQ(dvh_session_kind(), 0);
}

TEST(PlaySession, LevelsReasonsAndGenerations) {
  Log log;
  dvh_session_info_t custom = {};
  custom.type = 2;
  dvh_session_begin(&custom);
  log.take();
  EXPECT_EQ(dvh_session_reason(0, 0), DVH_SESSION_INITIAL);
  dvh_session_level_begin(dvh_session_reason(0, 0), "C:\\data\\levels/a.scn", 1);
  EXPECT_EQ(dvh_session_world_generation(), 1u) << "the first level moves it from 0";
  dvh_session_level_end(1, 0);
  // A second end for the same level is ignored: one ready line is expected below, and the
  // generation stays at 1.
  dvh_session_level_end(1, 0);
  EXPECT_EQ(dvh_session_reason(0, 0), DVH_SESSION_TRANSITION);
  // A save being loaded outranks the second argument, and that argument outranks the level already
  // played: 1,1 is a load, 0,1 is initial, and 0,0 is a transition.
  EXPECT_EQ(dvh_session_reason(1, 1), DVH_SESSION_LOAD_SAVE);
  EXPECT_EQ(dvh_session_reason(0, 1), DVH_SESSION_INITIAL);
  dvh_session_level_begin(DVH_SESSION_TRANSITION, "m02.scn", 0);
  EXPECT_EQ(dvh_session_world_generation(), 1u) << "later levels do not move it";
  EXPECT_STREQ(dvh_session_current_scene(), "m02.scn");
  EXPECT_EQ(dvh_session_current_source(), 0);
  dvh_session_level_end(0, -3);
  // A reason outside the known ones is logged as unknown, and of the 80 characters of the name 63
  // are kept.
  dvh_session_level_begin(9, std::string(80, 'x').c_str(), 1);
  EXPECT_EQ(log.take(), (Lines{"level: begin reason=initial scene=a.scn source=package session=custom",
                               "level: ready scene=a.scn source=package world_generation=1",
                               "level: begin reason=transition scene=m02.scn source=retail session=custom",
                               "level: failed scene=m02.scn source=retail reason=the game's load returned -3",
                               "level: begin reason=unknown scene=" + std::string(63, 'x') +
                                   " source=package session=custom"}));
  // Levels are counted when they begin, so the failed second and the unfinished third are
  // included.
  EXPECT_EQ(dvh_session_levels(), 3u);
  dvh_session_end();
  EXPECT_EQ(log.take(), (Lines{"session: end type=custom levels=3 world_generation=1"}));

  dvh_session_begin(nullptr);
  EXPECT_EQ(dvh_session_levels(), 0u) << "a new session clears the counters";
  EXPECT_EQ(dvh_session_reason(0, 0), DVH_SESSION_NEW_GAME);
  EXPECT_STREQ(dvh_session_scene_name(nullptr), "");
  EXPECT_STREQ(dvh_session_reason_name(-1), "unknown");
}

TEST(PlaySession, Restarts) {
  Log log;
  // The purge moves the world generation, not the outcome: the last case fails and still goes from
  // 1 to 2. A full restart without a purge is logged as failed even when ok is true, while a
  // campaign's scene_reload needs none and stays at 1.
  struct Case {
    int type;
    bool purge, ok;
    int full;
    const char *lines[2];
    uint32_t generation;
  } cases[] = {
      {2,
       true,
       true,
       1,
       {"restart: requested scene=a.scn session=custom mode=full source=package",
        "restart: result=ready old_world_generation=1 new_world_generation=2"},
       2},
      {2,
       false,
       true,
       1,
       {"restart: requested scene=a.scn session=custom mode=full source=package",
        "restart: result=failed (the world was not rebuilt) old_world_generation=1 new_world_generation=1"},
       1},
      {1,
       false,
       true,
       0,
       {"restart: requested scene=a.scn session=campaign mode=scene_reload source=package",
        "restart: result=ready old_world_generation=1 new_world_generation=1"},
       1},
      {2,
       true,
       false,
       1,
       {"restart: requested scene=a.scn session=custom mode=full source=package",
        "restart: result=failed old_world_generation=1 new_world_generation=2"},
       2},
  };
  for (const Case &c : cases) {
    dvh_session_info_t info = {};
    info.type = c.type;
    dvh_session_begin(&info);
    dvh_session_level_begin(DVH_SESSION_INITIAL, "a.scn", 1);
    dvh_session_level_end(1, 0);
    log.take();
    EXPECT_EQ(dvh_session_restart_begin("levels\\a.scn", 1), c.full);
    EXPECT_EQ(dvh_session_restarting(), 1);
    EXPECT_EQ(dvh_session_restart_mode(), c.full);
    EXPECT_EQ(dvh_session_reason(0, 0), DVH_SESSION_RESTART);
    // This asks whether a purge is still due, so for a full restart it turns from 1 to 0 once the
    // purge is reported.
    EXPECT_EQ(dvh_session_restart_purges(), c.full);
    if (c.purge) dvh_session_world_purged();
    EXPECT_EQ(dvh_session_restart_purges(), c.full && !c.purge);
    dvh_session_restart_end(c.ok);
    // The repeated end must write nothing, as exactly two lines are expected.
    dvh_session_restart_end(c.ok);
    EXPECT_EQ(log.take(), (Lines{c.lines[0], c.lines[1]})) << c.type << c.purge << c.ok;
    EXPECT_EQ(dvh_session_world_generation(), c.generation);
    EXPECT_EQ(dvh_session_restarting(), 0);
  }
}

}  // namespace
