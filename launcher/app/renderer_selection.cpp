/*
 * Tries renderer drivers in a fixed order until one starts, and turns the outcome into log lines
 * and an error text. LauncherRendererOrder gives the order, and SelectLauncherRenderer walks it
 * through the caller's callbacks, recording each attempt in a RendererSelection. The line and text
 * functions read that record without changing it.
 */
#include "renderer_selection.h"

namespace dvh {

const char *RendererStageWord(RendererStage stage) {
  switch (stage) {
    case RendererStage::Pin:
      return "pin";
    case RendererStage::Window:
      return "window";
    case RendererStage::Create:
      return "create";
    case RendererStage::FirstFrame:
      return "first_frame";
    case RendererStage::ImGuiBackend:
      return "imgui_backend";
  }
  return "unknown";
}

std::string RendererDriverWord(const std::string &name) {
  return name.empty() ? "accelerated" : name;
}

// A software request is tried alone, and so is direct3d11 where it is available. Without Direct3D
// 11, a direct3d11 request gives the empty name first and then software.
std::vector<std::string> LauncherRendererOrder(bool direct3d11, const std::string &request) {
  if (request == "software") return {"software"};
  if (!direct3d11) return {"", "software"};
  if (request == "direct3d11") return {"direct3d11"};
  return {"direct3d11", "software"};
}

RendererSelection SelectLauncherRenderer(
    const std::string &request, bool direct3d11,
    const std::function<std::optional<RendererFailure>(const std::string &)> &attempt,
    const std::function<void()> &release, const std::function<std::string()> &current) {
  RendererSelection s;
  s.requested = request;
  for (const std::string &driver : LauncherRendererOrder(direct3d11, request)) {
    std::optional<RendererFailure> failure = attempt(driver);
    s.attempts.push_back({driver, failure});
    if (!failure) {
      s.ok = true;
      s.chosen = current();
      // Ending on software without asking for it is a fallback, even at the first attempt. If
      // direct3d11 fails and software starts, attempts holds two entries and fallback is true.
      s.fallback = s.attempts.size() > 1 || (s.chosen == "software" && request != "software");
      return s;
    }
    // Called after every failed attempt, the last one included, before another driver is tried.
    release();
  }
  return s;
}

std::string RendererRequestLine(const std::string &request, bool direct3d11) {
  std::string line = "startup: renderer requested=" + request + " order=";
  const std::vector<std::string> order = LauncherRendererOrder(direct3d11, request);
  for (std::size_t i = 0; i < order.size(); ++i) line += (i ? "," : "") + RendererDriverWord(order[i]);
  return line;
}

std::string RendererTryingLine(const std::string &name) {
  return "startup: renderer trying=" + RendererDriverWord(name);
}

std::string RendererAttemptLine(const RendererAttempt &attempt) {
  std::string line = "startup: renderer attempt=" + RendererDriverWord(attempt.name);
  if (!attempt.failure) return line + " result=ok";
  return line + " result=failed stage=" + RendererStageWord(attempt.failure->stage) +
         " reason=" + attempt.failure->message;
}

std::string RendererResultLine(const RendererSelection &s) {
  if (!s.ok) return "startup: renderer effective=none";
  std::string line = "startup: renderer effective=" + s.chosen + " fallback=" + (s.fallback ? "1" : "0");
  // The reason comes from the first failure. A single attempt that ended on software has
  // fallback=1 and no reason.
  if (s.attempts.size() > 1 && s.attempts.front().failure)
    line += " fallback_reason=" + RendererDriverWord(s.attempts.front().name) + "_" +
            RendererStageWord(s.attempts.front().failure->stage);
  return line;
}

std::string RendererFailureText(const RendererSelection &s) {
  std::string text;
  for (const RendererAttempt &a : s.attempts) {
    if (!a.failure) continue;
    if (!text.empty()) text += "\n";
    text += RendererDriverWord(a.name) + ": " + a.failure->message;
  }
  return text;
}

}  // namespace dvh
