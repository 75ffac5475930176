// The readers keep no state: four threads run all of them at once and each gets what a single
// run gets. Also writes every limit fixture's fault lines into the build folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dvh_groff.h"
#include "dvh_picture.h"
#include "dvh_save.h"
#include "dvh_scene.h"
#include "dvh_szdd.h"
#include "dvh_texture_set.h"
#include "leveldata_fixtures.h"

namespace {

// One pass over every reader; the result is a digest of what they gave.
std::string run_readers(const std::vector<Bytes> &worlds, const Bytes &set_bytes,
                        const std::vector<Bytes> &scenes, const Bytes &save, const Bytes &packed) {
  std::string digest;
  for (const Bytes &bytes : worlds) {
    dvh_groff *w = dvh_groff_open("w.grf", bytes.data(), bytes.size(), nullptr, 0);
    // A refused world ends the digest here; the single run must not take this way, since the test
    // then looks for a fault code in its digest.
    if (!w) return "world refused";
    auto r = std::make_unique<dvh_groff_report_t>();
    dvh_groff_describe(w, r.get());
    digest += fault_lines(*r) + std::to_string(r->shapes);
    dvh_texture_set *set = dvh_texture_set_open(set_bytes.data(), set_bytes.size());
    dvh_texture_set_borrow(set, w);
    dvh_groff_texture_list list;
    if (dvh_groff_textures(w, set, &list)) {
      for (uint32_t i = 0; i < list.count; ++i)
        digest += std::to_string(list.items[i].hash) + list.items[i].user;
      dvh_groff_textures_free(&list);
    }
    // The set was handed w by the borrow, so it is closed first.
    dvh_texture_set_close(set);
    dvh_groff_close(w);
  }
  for (const Bytes &scene : scenes) {
    size_t n = 0;
    dvh_scene_report_t report;
    uint8_t *out = dvh_scene_adapt(scene.data(), scene.size(), &n, &report);
    // The digest takes the size, the reason and the note count; the adapted bytes themselves are
    // not compared.
    digest += std::to_string(n) + report.reason + std::to_string(report.note_count);
    free(out);
  }
  dvh_save_info_t info;
  digest += std::to_string(dvh_save_inspect(save.data(), save.size(), &info)) + info.trailer_package;
  size_t n = 0;
  // n outlives the buffer, so the expanded text can be freed at once; free accepts null.
  free(dvh_szdd_expand(packed.data(), packed.size(), &n));
  digest += std::to_string(n);
  return digest;
}

TEST(LevelDataThreads, FourThreadsAtOnce) {
  std::vector<Bytes> worlds = {read_file(fixture_path("base.grf")), read_file(fixture_path("curved.grf")),
                               read_file(fixture_path("limit_normals_past.grf")),
                               read_file(fixture_path("limit_magnet_past.grf"))};
  Bytes set = read_file(fixture_path("base-130.pid"));
  std::vector<Bytes> scenes;
  for (int v = 22; v <= 27; ++v)
    scenes.push_back(read_file(fixture_path("scene_v" + std::to_string(v) + ".scn")));
  Bytes save = read_file(fixture_path("save_level.scx"));
  // 14 header bytes with the length 5 in the last four, then 0x1F: its five low bits are set, so
  // five literal bytes follow and the result is abcde.
  Bytes packed = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, 'A', 0,
                  5,    0,    0,    0,    0x1F, 'a',  'b',  'c',  'd', 'e'};
  const std::string expected = run_readers(worlds, set, scenes, save, packed);
  ASSERT_NE(expected.find("NORMALS_EXCEED_LIMIT"), std::string::npos);
  // Sized before the threads start: each writes its own element, so nothing is moved and no lock
  // is needed.
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        std::string digest = run_readers(worlds, set, scenes, save, packed);
        // Round 0 stores its digest, later rounds only a differing one. A mismatch in round 5
        // therefore stays, as matching rounds after it write nothing.
        if (round == 0 || digest != expected) got[t] = digest;
      }
    });
  // Joining comes before got is read, and before the locals the threads hold by reference go away.
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
}

TEST(LevelDataThreads, FaultLinesOfTheLimitWorlds) {
  std::string all;
  for (const FixtureLine &f : fixture_lines("world_limit")) {
    Bytes bytes = read_file(fixture_path(f.file));
    dvh_groff *w = dvh_groff_open(f.file.c_str(), bytes.data(), bytes.size(), nullptr, 0);
    ASSERT_NE(w, nullptr) << f.file;
    auto r = std::make_unique<dvh_groff_report_t>();
    ASSERT_TRUE(dvh_groff_describe(w, r.get()));
    std::string lines = fault_lines(*r);
    all += f.file + ":\n" + lines;
    // With a value of 5 and a limit of 4, the lines must hold the code followed by a space, and ",
    // 5 where 4 fit". The space keeps a longer code with the same beginning from matching.
    if (f.number("found")) {
      char want[200];
      snprintf(want, sizeof want, "%s", f["code"].c_str());
      EXPECT_NE(lines.find(std::string(want) + " "), std::string::npos) << f.file;
      EXPECT_NE(lines.find(", " + f["value"] + " where " + f["limit"] + " fit"), std::string::npos) << lines;
    }
    dvh_groff_close(w);
  }
  // The stream is a temporary, so the file is closed by the end of this statement.
  std::ofstream(std::string(DVH_TEST_BINARY_DIR) + "/common/leveldata/world_faults.txt") << all;
  std::printf("%s", all.c_str());
}

}  // namespace
