// The demo's window host: an SDL3 window with the SDL renderer and its own ImGui context
// around the demo launcher, a frame loop, and a screenshot on request.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zel_demo {

struct DemoOptions {
  std::string video_driver;  // "offscreen", "x11", ...; empty lets SDL choose
  std::string renderer;      // "software", ...; empty lets SDL choose
  int width = 1100;
  int height = 720;
  int frames = 0;            // frames to run before stopping; 0 runs until Play or Quit
  int screenshot_frame = 0;  // frame whose picture is taken (0: the last one run)
  std::string screenshot;    // PNG path; empty takes none
  int page = 0;
  std::string theme = "midnight";                             // "midnight", "ocean" or "ember"
  bool prompt = false;                                        // show the play prompt at once
  std::string status;                                         // a status line shown at start
  float font_scale = 1.0f;                                    // ImGui's global font scale
  std::vector<std::pair<std::string, std::string>> settings;  // values stored at start
  std::vector<std::uint8_t> *pixels = nullptr;                // receives the picture as RGBA when set
  int *pixels_width = nullptr;
  int *pixels_height = nullptr;
};

struct DemoResult {
  int code = 0;  // 0 ran, 1 Play accepted, 2 Quit, -1 failed
  int frames_run = 0;
  std::string error;   // why it failed
  std::string driver;  // the video driver in use
  std::string renderer_name;
};

// Runs the demo; never throws.
DemoResult RunDemo(const DemoOptions &options);

}  // namespace zel_demo
