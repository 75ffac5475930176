/*
 * Turns the reports of the headless Vulkan probe and of dvh_list_monitors into the lists and label
 * texts for display. ListGpus and GpuMsaaMask read one stored probe result, filled by whichever is
 * called first, so an index into the list of the one is the device index of the other. The monitor
 * list is asked for again on each call, and the label functions work from their arguments alone.
 */
#include "device_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dvh_vk_probe.h"
#include "launcher_text.h"

namespace dvh {
namespace {

constexpr const char *kDash = " \xE2\x80\x94 ";  // space, em dash, space

struct ProbeState {
  bool done = false;
  int runs = 0;
  dvh_vk_probe_result_t probe{};
};

ProbeState &State() {
  static ProbeState s;
  return s;
}

// The probe runs once, on the first use of ListGpus or GpuMsaaMask.
ProbeState &Probe() {
  ProbeState &s = State();
  if (!s.done) {
    dvh_vk_probe_headless("", &s.probe);
    // Set whatever the outcome, so a failed probe is kept as well and later ListGpus calls report
    // the same error without probing again.
    s.done = true;
    ++s.runs;
  }
  return s;
}

std::string Dimensions(int width, int height) {
  return std::to_string(width) + " \xC3\x97 " + std::to_string(height);
}

std::size_t DeviceCount(const dvh_vk_probe_result_t &probe) {
  return std::min<std::size_t>(probe.device_count, static_cast<std::size_t>(DVH_VK_MAX_DEVICES));
}

}  // namespace

namespace lists_detail {
unsigned MsaaMask(std::uint32_t colour_samples, std::uint32_t depth_samples) {
  const std::uint32_t both = colour_samples & depth_samples;
  unsigned mask = 0;
  // A Vulkan sample-count flag has the value of its count, so n itself is the test bit, while the
  // result sets bit number n. Colour 15 and depth 7 leave both = 7: 2 and 4 match, 8 does not, and
  // the mask is 4 + 16 = 20.
  for (unsigned n : {2u, 4u, 8u})
    if (both & n) mask |= 1u << n;
  return mask;
}
int ProbeRuns() {
  return State().runs;
}
}  // namespace lists_detail

std::vector<dvh_monitor_t> ListMonitors() {
  std::vector<dvh_monitor_t> monitors(DVH_MONITOR_LIST_MAX);
  const int32_t n = dvh_list_monitors(monitors.data(), DVH_MONITOR_LIST_MAX);
  monitors.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return monitors;
}

std::vector<dvh_gpu_t> ListGpus(std::string *error) {
  const dvh_vk_probe_result_t &probe = Probe().probe;
  // The text is written only on failure; otherwise the caller's string keeps what it held.
  if (error && !probe.usable)
    *error = std::string(dvh_vk_probe_status_name(probe.status)) + ": " + probe.message;
  std::vector<dvh_gpu_t> gpus;
  for (std::size_t i = 0; i < DeviceCount(probe); ++i) {
    dvh_gpu_t gpu{};
    const dvh_vk_device_info_t &d = probe.devices[i];
    if (d.usable) {
      std::snprintf(gpu.name, sizeof gpu.name, "%.127s", d.name);
      std::snprintf(gpu.label, sizeof gpu.label, "%.143s", d.label);
    }
    // Pushed even when unusable, because skipping a device would shift the later indexes away from
    // those GpuMsaaMask takes.
    gpus.push_back(gpu);
  }
  return gpus;
}

unsigned GpuMsaaMask(int device) {
  const dvh_vk_probe_result_t &probe = Probe().probe;
  if (device < 0 || static_cast<std::size_t>(device) >= DeviceCount(probe)) return 0;
  const dvh_vk_device_info_t &d = probe.devices[device];
  return lists_detail::MsaaMask(d.colour_sample_counts, d.depth_sample_counts);
}

bool WindowSizeFits(const dvh_window_size_t &size, const dvh_monitor_t &monitor) {
  if (size.width < 1) return true;
  const dvh_size_t wanted{size.width, size.height};
  const dvh_size_t fitted = dvh_fit_window(wanted, 0, 0, monitor.usable_right - monitor.usable_left,
                                           monitor.usable_bottom - monitor.usable_top);
  return fitted.width == wanted.width && fitted.height == wanted.height;
}

std::string WindowSizeLabel(const dvh_window_size_t &size) {
  if (size.width >= 1) return Dimensions(size.width, size.height);
  return Tr("Auto (the picture at the monitor's scale)");
}

std::string ResolutionLabel(int preset, dvh_size_t size) {
  if (preset < 0 || preset >= DVH_RENDER_PRESETS) return "";
  std::string label = Tr(dvh_render_presets[preset].label);
  // Preset 0 ignores the size and gets a fixed note instead.
  if (preset == 0) return label + "   " + Tr("(compatibility size)");
  if (size.width > 0) label += kDash + Dimensions(size.width, size.height);
  return label;
}

std::string MonitorLabel(int monitor, const std::vector<dvh_monitor_t> &monitors) {
  std::string label = std::string(Tr("Display ")) + std::to_string(monitor);
  // With two monitors, number 2 reads monitors[1], while 0 and 3 end here.
  if (monitor < 1 || static_cast<std::size_t>(monitor) > monitors.size())
    return label + Tr(" (not connected)");
  const dvh_monitor_t &d = monitors[static_cast<std::size_t>(monitor) - 1];
  if (d.primary) label += Tr(" (primary)");
  label += "   " + Dimensions(d.right - d.left, d.bottom - d.top);
  if (d.name[0] && std::strcmp(d.name, "Generic PnP Monitor") != 0) label += std::string("   ") + d.name;
  return label;
}

}  // namespace dvh
