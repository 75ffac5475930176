// A Dear ImGui context with no window and no renderer for driving the launcher with
// synthetic input: frames are begun and ended here, textures are marked as uploaded, and the
// mouse and keys are fed as events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "theme.h"

namespace zel_test {

class HeadlessImGui {
 public:
  explicit HeadlessImGui(ImVec2 display = ImVec2(1100, 720)) {
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_HasGamepad;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    fonts = zel::LoadSystemFonts(18.0f);
    // Misuse of ImGui's interface is logged instead of asserted in these builds: collect it.
    GImGui->DebugLogFlags |= ImGuiDebugLogFlags_EventError;
  }
  ~HeadlessImGui() { ImGui::DestroyContext(context_); }
  HeadlessImGui(const HeadlessImGui &) = delete;
  HeadlessImGui &operator=(const HeadlessImGui &) = delete;

  // One frame: `body` runs between NewFrame and Render.
  void Frame(const std::function<void()> &body) {
    ImGui::NewFrame();
    if (body) body();
    ImGui::Render();
    ImGuiTextBuffer &log = GImGui->DebugLogBuf;
    if (std::string(log.c_str()).find("[imgui-error]") != std::string::npos)
      ADD_FAILURE() << "ImGui reported misuse:\n" << log.c_str();
    log.clear();
    for (ImTextureData *tex : ImGui::GetPlatformIO().Textures) {
      if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates) {
        tex->SetTexID(static_cast<ImTextureID>(1));
        tex->SetStatus(ImTextureStatus_OK);
      } else if (tex->Status == ImTextureStatus_WantDestroy) {
        tex->SetTexID(ImTextureID_Invalid);
        tex->SetStatus(ImTextureStatus_Destroyed);
      }
    }
  }
  void Frames(int n, const std::function<void()> &body) {
    for (int i = 0; i < n; ++i) Frame(body);
  }

  void MoveMouse(ImVec2 p) { ImGui::GetIO().AddMousePosEvent(p.x, p.y); }
  // Queues a full click at p; the input queue hands one change to each frame, so the click
  // completes over the next three frames.
  void QueueClick(ImVec2 p) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(p.x, p.y);
    io.AddMouseButtonEvent(0, true);
    io.AddMouseButtonEvent(0, false);
  }
  void QueueKey(ImGuiKey key, bool down) { ImGui::GetIO().AddKeyEvent(key, down); }
  // Press and release; each lands in its own frame.
  void QueueTap(ImGuiKey key) {
    QueueKey(key, true);
    QueueKey(key, false);
  }

  zel::Fonts fonts;

 private:
  ImGuiContext *context_;
};

// The centre of a rectangle.
inline ImVec2 Centre(ImVec2 a, ImVec2 b) {
  return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
}

}  // namespace zel_test
