// Which SDL 2D renderer drivers the launcher window tries for a renderer request, in which
// order, and the log lines and failure text of the outcome. Plain functions over values: the
// host supplies the attempt, the release and the name of the renderer in use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dvh {

// The step of an attempt that failed.
enum class RendererStage : std::int32_t { Pin = 0, Window = 1, Create = 2, FirstFrame = 3, ImGuiBackend = 4 };

struct RendererFailure {
  RendererStage stage = RendererStage::Window;
  std::string message;
};

struct RendererAttempt {
  std::string name;  // the SDL driver name; empty lets SDL choose ("accelerated" in the lines)
  std::optional<RendererFailure> failure;
};

struct RendererSelection {
  std::string requested;
  std::vector<RendererAttempt> attempts;  // in the order tried; only the last can have worked
  std::string chosen;                     // the renderer in use after success
  bool ok = false;
  bool fallback = false;
};

// "pin", "window", "create", "first_frame", "imgui_backend"; "unknown" for other values.
const char *RendererStageWord(RendererStage stage);
// A driver name as the lines write it: "accelerated" for SDL's own choice.
std::string RendererDriverWord(const std::string &name);
// "software" alone for exactly "software"; without Direct3D 11, SDL's choice then "software";
// with it, "direct3d11" alone for that request, else "direct3d11" then "software".
std::vector<std::string> LauncherRendererOrder(bool direct3d11, const std::string &request);
// Tries each driver of the order until one works, calling `release` after each failure.
RendererSelection SelectLauncherRenderer(
    const std::string &request, bool direct3d11,
    const std::function<std::optional<RendererFailure>(const std::string &)> &attempt,
    const std::function<void()> &release, const std::function<std::string()> &current);
// "startup: renderer requested=<request> order=<names joined by ','>".
std::string RendererRequestLine(const std::string &request, bool direct3d11);
// "startup: renderer trying=<name>".
std::string RendererTryingLine(const std::string &name);
// "startup: renderer attempt=<name> result=ok" or "... result=failed stage=<stage> reason=<message>".
std::string RendererAttemptLine(const RendererAttempt &attempt);
// "startup: renderer effective=<chosen> fallback=<0|1>[ fallback_reason=<first>_<stage>]", or
// "startup: renderer effective=none".
std::string RendererResultLine(const RendererSelection &selection);
// One "<name>: <message>" line per failed attempt, joined by "\n".
std::string RendererFailureText(const RendererSelection &selection);

}  // namespace dvh
