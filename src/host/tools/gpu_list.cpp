/*
 * Turns one overlay frame's Dear ImGui draw data into flat arrays that a GPU renderer can read.
 * The build first notes which textures ask for an upload, then joins the vertices and indices of
 * all draw lists and writes one command for each visible draw. Textures keep a slot from frame to
 * frame, which gives them a steady id, while the texture array is made anew for each frame. The
 * arrays live in one shared object without a lock, so builds and the forget calls must not
 * overlap.
 */
#include "gpu_list.h"

#include <vector>

#include "imgui.h"
#include "painter_internal.h"
#include "soft_raster.h"

namespace {

// A null record marks a free slot. The pointer serves only as identity here, so a texture must be
// forgotten before its record goes away, or a new one at the same address would pass for it.
struct Slot {
  const ImTextureData *record = nullptr;
  uint32_t version = 0;
};

struct GpuList {
  Slot slots[DMP_GPU_SLOTS];
  std::vector<ImDrawVert> vertices;
  std::vector<uint16_t> indices;
  std::vector<dmp_gpu_cmd_t> commands;
  std::vector<dmp_gpu_texture_t> textures;
  uint32_t white = 0xFFFFFFFFu;
};
GpuList g;

int find_slot(const ImTextureData *t) {
  for (int i = 0; i < DMP_GPU_SLOTS; ++i)
    if (g.slots[i].record == t) return i;
  return -1;
}

// Returns the texture's present slot or claims the first free one; -1 when all 32 are taken.
int take_slot(const ImTextureData *t) {
  const int found = find_slot(t);
  if (found >= 0) return found;
  for (int i = 0; i < DMP_GPU_SLOTS; ++i)
    if (!g.slots[i].record) {
      g.slots[i].record = t;
      g.slots[i].version = 1;
      return i;
    }
  return -1;
}

}  // namespace

namespace dmp {

void gpu_forget(const ImTextureData *texture) {
  const int i = find_slot(texture);
  if (i < 0) return;
  g.slots[i].record = nullptr;
  ++g.slots[i].version;
}

void gpu_forget_all() {
  for (Slot &slot : g.slots)
    if (slot.record) {
      slot.record = nullptr;
      ++slot.version;
    }
}

}  // namespace dmp

extern "C" int32_t dmp_build_gpu(dmp_gpu_frame_t *out, int width, int height, const dmp_frame_t *frame) {
  if (!out) return 0;
  ImDrawData *data = dmp::build_frame(width, height, out, frame);
  if (!data || data->CmdListsCount <= 0) return 0;
  if (data->Textures)
    for (ImTextureData *t : *data->Textures) {
      // Only textures waiting for creation or new pixels count as changed. Status is read here,
      // before the update call below works on the textures.
      if (t->Status != ImTextureStatus_WantCreate && t->Status != ImTextureStatus_WantUpdates) continue;
      const int found = find_slot(t);
      if (found >= 0)
        ++g.slots[found].version;
      else
        take_slot(t);
    }
  imgui_software_update_textures(data);
  // Clearing empties the vectors but keeps their memory, so later frames of similar size need no
  // new allocation. It also ends the life of the previous frame's contents.
  g.vertices.clear();
  g.indices.clear();
  g.commands.clear();
  g.textures.clear();
  // Maps a slot to its place in this frame's texture array, so a texture used by many commands is
  // listed once; -1 means not listed yet.
  int entry_of_slot[DMP_GPU_SLOTS];
  for (int &e : entry_of_slot) e = -1;
  int white_entry = -1;
  const ImTextureData *layer = dmp::text_layer_texture();
  const ImVec2 pos = data->DisplayPos, scale = data->FramebufferScale;
  for (const ImDrawList *list : data->CmdLists) {
    // Where this list starts in the joined arrays. Indices are copied unchanged and stay 16-bit,
    // since the base goes into each command's offset instead: after a list of 100 vertices, a
    // command with VtxOffset 0 gets vertex_offset 100.
    const uint32_t vbase = uint32_t(g.vertices.size()), ibase = uint32_t(g.indices.size());
    g.vertices.insert(g.vertices.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
    g.indices.insert(g.indices.end(), list->IdxBuffer.begin(), list->IdxBuffer.end());
    // Blending starts as normal for each list, so an additive switch left on in one list doesn't
    // reach the next.
    uint32_t additive = 0;
    for (const ImDrawCmd &cmd : list->CmdBuffer) {
      // Callback entries draw nothing. Two of them are read as blend switches for the commands
      // that follow; others are passed over without being called.
      if (cmd.UserCallback) {
        if (cmd.UserCallback == imgui_blend_additive)
          additive = 1;
        else if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
          additive = 0;
        continue;
      }
      if (!cmd.ElemCount) continue;
      int entry;
      const ImTextureData *t = imgui_software_texture_of(&cmd);
      if (t && t->Pixels) {
        int slot = find_slot(t);
        const bool fresh_slot = slot < 0;
        if (fresh_slot) slot = take_slot(t);
        // With no slot left the whole frame is given up rather than drawn with a missing texture.
        if (slot < 0) return 0;
        if (entry_of_slot[slot] < 0) {
          // The text layer's pixels change behind the library's back: a new version every frame.
          if (t == layer && !fresh_slot) ++g.slots[slot].version;
          entry_of_slot[slot] = int(g.textures.size());
          g.textures.push_back({uint32_t(slot + 1), t->Width, t->Height, t->BytesPerPixel, t->Pixels,
                                g.slots[slot].version});
        }
        entry = entry_of_slot[slot];
      } else {
        // Commands without a texture or without pixels share a single white texel, added to the
        // array at the first such command, so that they show their plain vertex colours.
        if (white_entry < 0) {
          white_entry = int(g.textures.size());
          g.textures.push_back({DMP_GPU_WHITE_ID, 1, 1, 4, &g.white, 1});
        }
        entry = white_entry;
      }
      // Clip corners go from display coordinates to frame-buffer pixels: with pos.x 0 and scale.x
      // 2, a left edge of 10 becomes 20.
      const dmp_gpu_cmd_t c = {(cmd.ClipRect.x - pos.x) * scale.x,
                               (cmd.ClipRect.y - pos.y) * scale.y,
                               (cmd.ClipRect.z - pos.x) * scale.x,
                               (cmd.ClipRect.w - pos.y) * scale.y,
                               ibase + cmd.IdxOffset,
                               cmd.ElemCount,
                               int32_t(vbase + cmd.VtxOffset),
                               entry,
                               additive};
      // An empty or inverted clip rectangle shows nothing, so its command is dropped; a texture it
      // listed stays in the array.
      if (c.clip_x0 >= c.clip_x1 || c.clip_y0 >= c.clip_y1) continue;
      g.commands.push_back(c);
    }
  }
  if (g.commands.empty() || g.vertices.empty() || g.indices.empty() || g.textures.empty()) return 0;
  *out = dmp_gpu_frame_t{pos.x,
                         pos.y,
                         data->DisplaySize.x,
                         data->DisplaySize.y,
                         width,
                         height,
                         g.vertices.data(),
                         int32_t(g.vertices.size()),
                         g.indices.data(),
                         int32_t(g.indices.size()),
                         g.commands.data(),
                         int32_t(g.commands.size()),
                         g.textures.data(),
                         int32_t(g.textures.size())};
  return 1;
}
