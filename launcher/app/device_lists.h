// The displays, window sizes, render resolutions and graphics cards the launcher offers, and
// the texts shown for them. The graphics cards come from one headless Vulkan probe per process.
// Interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvh_display.h"
#include "dvh_present.h"

namespace dvh {

// The machine's displays, primary first, at most 16 (SDL's video subsystem must be started).
std::vector<dvh_monitor_t> ListMonitors();
// One record per device of the probe (at most 16), in probe order; an unusable device keeps its
// place with an empty name and label. When the probe failed and `error` is given, it receives
// "<status name>: <message>".
std::vector<dvh_gpu_t> ListGpus(std::string *error);
// Bit n (2, 4, 8) set when the device supports n-sample anti-aliasing in colour and depth;
// 0 for an index outside the probe's devices.
unsigned GpuMsaaMask(int device);
// Whether a window size fits the display's usable area unchanged ("auto" always fits).
bool WindowSizeFits(const dvh_window_size_t &size, const dvh_monitor_t &monitor);
// "1920 × 1080", or the translated automatic entry.
std::string WindowSizeLabel(const dvh_window_size_t &size);
// The translated preset label with the render size it gives ("1080p — 1920 × 1080").
std::string ResolutionLabel(int preset, dvh_size_t size);
// "Display 1 (primary)   2560 × 1440   <name>" for a 1-based number; "Display 3 (not connected)".
std::string MonitorLabel(int monitor, const std::vector<dvh_monitor_t> &monitors);

namespace lists_detail {
// The mask GpuMsaaMask gives for a device's colour and depth sample-count flags.
unsigned MsaaMask(std::uint32_t colour_samples, std::uint32_t depth_samples);
// How many times the headless probe has run in this process.
int ProbeRuns();
}  // namespace lists_detail

}  // namespace dvh
