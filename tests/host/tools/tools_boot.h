// Booting the stand-in's tools scenario for the in-game tools' tests: the edition and its data
// folder installed into a test folder, a settings file, the boot on the virtual window backend
// with the features and a fake gamepad, a frame limit, and a script of inputs and checks that
// run between frames: keys, characters, pad buttons, pointer clicks on the painter's hit list,
// and any step of the test's own (guest memory may be read and written there: the frame hook
// runs on the game's thread).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "fake_pads.h"
#include "log_capture.h"
#include "lx_boot.h"
#include "lx_contract.h"
#include "lx_features.h"
#include "lx_window.h"
#include "overlay_frame.h"
#include "standin_boot.h"
#include "standin_files.h"
#include "standin_tools.h"

class ToolsBoot {
 public:
  using Step = std::function<void()>;
  using Shot = ::Shot;

  ToolsBoot() : dir_("dvh-tools-boot") {
    version_ = install_standin(std::filesystem::path(dir_.path()) / "game");
    std::filesystem::create_directories(version_ / "data");
    for (const char *scene : {"be.scn", "lab.scn", "it.scn"})
      std::filesystem::copy_file(std::string(DVH_STANDIN_DIR) + "/" + scene, version_ / "data" / scene);
  }

  // Lines of the settings file the run reads ("cheat_super_health = 1").
  void setting(const std::string &line) { settings_ += line + "\n"; }

  // A step run at that frame's present (frames count from 1), after the steps given before it.
  void at(uint32_t frame, Step step) { steps_[frame].push_back(std::move(step)); }

  // A key pressed and released (repeat: an auto-repeat press first), with its character when it
  // has one, as the desktop delivers them.
  void key(uint32_t frame, uint32_t vk, char ch = 0) {
    at(frame, [vk, ch] {
      queue(LX_EV_KEY, vk, 1, 0);
      if (ch) queue(LX_EV_CHAR, uint32_t(uint8_t(ch)), 1, 0);
      queue(LX_EV_KEY, vk, 0, 0);
    });
  }
  void key_down(uint32_t frame, uint32_t vk, bool repeat = false) {
    at(frame, [vk, repeat] { queue(LX_EV_KEY, vk, 1, repeat ? 1 : 0); });
  }
  void key_up(uint32_t frame, uint32_t vk) {
    at(frame, [vk] { queue(LX_EV_KEY, vk, 0, 0); });
  }
  void character(uint32_t frame, char ch) {
    at(frame, [ch] { queue(LX_EV_CHAR, uint32_t(uint8_t(ch)), 1, 0); });
  }
  // The pad's buttons from that frame on (the bits of host_pad_buttons).
  void pad(uint32_t frame, uint32_t buttons) {
    at(frame, [buttons] { FakePads::pads[0].state.buttons = buttons; });
  }
  // A left click on the centre of the painter's clickable row of that item (the close box for
  // -1), as drawn by the last frame; fails the test when the row is not on the list.
  void click(uint32_t frame, int32_t item) {
    at(frame, [item] {
      const auto *hits = static_cast<const dmp_hits_t *>(lx_panel_hits());
      float x = -1, y = -1;
      if (hits && hits->valid && item < 0 && hits->has_close) {
        x = hits->close[0] + hits->close[2] / 2, y = hits->close[1] + hits->close[3] / 2;
      } else if (hits && hits->valid) {
        for (int32_t i = 0; i < hits->count; ++i)
          if (hits->entries[i].item == item)
            x = hits->entries[i].x + hits->entries[i].w / 2, y = hits->entries[i].y + hits->entries[i].h / 2;
      }
      ASSERT_GE(x, 0.0f) << "no clickable row for item " << item;
      lx_window_event_t e = {};
      e.kind = LX_EV_MOTION, e.x = int32_t(x), e.y = int32_t(y);
      lx_virtual_queue_event(&e);
      e.kind = LX_EV_BUTTON, e.code = 1, e.down = 1;
      lx_virtual_queue_event(&e);
      e.down = 0;
      lx_virtual_queue_event(&e);
    });
  }

  // Boots the scenario for that many frames; the boot's status (the frame limit ends it with
  // LX_BOOT_FRAME_PRESENTED).
  int run(uint32_t frames) {
    const std::filesystem::path root = dir_.path();
    settings_file_ = (root / "dravenholt.ini").string();
    std::ofstream(settings_file_) << settings_;
    FakePads::reset();
    FakePads::pads[0].plugged = true;
    lx_gamepad_set_backend(FakePads::table());
    ::setenv("DVH_STANDIN_SCENARIO", "tools", 1);
    lx_boot_options_t o;
    const std::string g = (root / "game").string(), u = (root / "user").string(), s = saves().string();
    lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), s.c_str(), nullptr, 0);
    o.features = 1;
    o.gamepad = 1;
    o.settings_file = settings_file_.c_str();
    o.frame_limit = int32_t(frames);
    o.frame_hook = on_frame;
    o.frame_hook_data = this;
    const int status = lx_boot_headless(&o, &result);
    ::unsetenv("DVH_STANDIN_SCENARIO");
    lx_gamepad_set_backend(nullptr);
    return status;
  }

  // The last presented frame (for pictures; valid in a step and after the run).
  Shot shot() const { return last_frame(dir_.path()); }
  std::filesystem::path saves() const { return std::filesystem::path(dir_.path()) / "saves"; }
  std::filesystem::path data_folder() const { return version_ / "data"; }

  // Guest reads and writes for the steps.
  static float f32(uint32_t address) {
    const uint32_t bits = vz_rd32(address);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  static void set_f32(uint32_t address, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    vz_wr32(address, bits);
  }
  // The key and character messages the window procedure received.
  static std::vector<standin_tools::Message> messages() { return standin_tools::messages(); }

  LogCapture log;
  lx_boot_result_t result{};

 private:
  static void queue(int32_t kind, uint32_t code, int32_t down, int32_t repeat) {
    lx_window_event_t e = {};
    e.kind = kind, e.code = int32_t(code), e.down = down, e.repeat = repeat;
    lx_virtual_queue_event(&e);
  }
  static void on_frame(void *data) {
    auto *self = static_cast<ToolsBoot *>(data);
    auto it = self->steps_.find(lx_screen_frames());
    if (it == self->steps_.end()) return;
    for (Step &step : it->second) step();
  }

  TempFolder dir_;
  std::filesystem::path version_;
  std::string settings_, settings_file_;
  std::map<uint32_t, std::vector<Step>> steps_;
};
