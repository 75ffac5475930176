// Canned overlay frames over a fixed game picture, for the picture program, the painter's tests
// and the benchmark: the Cheats panel, the Objectives window, the HUD, the minimap over a
// synthetic map and without one, the Show Objective map view and script pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "overlay_frame.h"

namespace overlay_scenes {

// The scene names, in the order the picture program writes them.
const std::vector<std::string> &names();
// Fills frame (and the records it points at, which live until the next call) for a scene at a
// frame size; false for an unknown name.
bool fill(const std::string &name, float width, float height, dmp_frame_t *frame);
// The fixed game picture the overlay is drawn over, 0x00RRGGBB.
std::vector<uint32_t> game_picture(int width, int height);
// 0x00RRGGBB rows to RGBA bytes.
std::vector<uint8_t> to_rgba(const std::vector<uint32_t> &pixels);
// Installs the synthetic map's source (level code "SYNTH") for the minimap.
void install_map_source();

}  // namespace overlay_scenes
