// Frame drawing: each Direct3D draw joins the open batch when it shares the batch's pipeline,
// constants, scissor and depth bias and the batch still has room for its textures (16); a batch
// is written into the frame slot's vertex and index buffers and issued as one indexed draw.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstring>

#include "dvh_vk_renderer.h"
#include "vk_renderer_internal.h"

using namespace dvh_vk;

namespace {

// The list indices of a primitive over `count` source positions; false when it makes none.
template <typename Emit>
bool expand_primitive(uint32_t primitive, uint32_t count, Emit emit) {
  switch (primitive) {
    case 1:
      for (uint32_t i = 0; i < count; ++i) emit(i);
      return count >= 1;
    case 2:
      for (uint32_t i = 0; i + 1 < count; i += 2) emit(i), emit(i + 1);
      return count >= 2;
    case 3:
      for (uint32_t i = 0; i + 1 < count; ++i) emit(i), emit(i + 1);
      return count >= 2;
    case 4:
      for (uint32_t i = 0; i + 2 < count; i += 3) emit(i), emit(i + 1), emit(i + 2);
      return count >= 3;
    case 5:  // every other triangle swaps its last two corners to keep the winding
      for (uint32_t i = 0; i + 2 < count; ++i) {
        emit(i);
        emit(i & 1 ? i + 2 : i + 1);
        emit(i & 1 ? i + 1 : i + 2);
      }
      return count >= 3;
    case 6:
      for (uint32_t i = 1; i + 1 < count; ++i) emit(0), emit(i), emit(i + 1);
      return count >= 3;
    default:
      return false;
  }
}

// The batch pipeline of a batch with `views` textures whose words name the world samplers in
// `samplers` (bit n: sampler n): its index in an entry's list and its two shader constants.
uint32_t batch_shape(uint32_t views, uint32_t samplers, uint32_t constants[2]) {
  constants[0] = 0;
  constants[1] = k_world_samplers;
  if (!views) return 0;
  uint32_t slot_class = 0;
  while ((1u << slot_class) < views) ++slot_class;
  if ((samplers & (samplers - 1)) == 0) constants[1] = uint32_t(__builtin_ctz(samplers));
  constants[0] = 1u << slot_class;
  return 1 + slot_class * k_sampler_choices + constants[1];
}

// The batch pipeline of that shape in `e`, made on first use; none when it cannot be made.
VkPipeline shaped_pipeline(dvh_vk_renderer *r, PipelineEntry &e, uint32_t views, uint32_t samplers) {
  if (!e.batch_pipelines) {
    e.batch_pipelines = static_cast<VkPipeline *>(calloc(k_batch_pipelines, sizeof(VkPipeline)));
    if (!e.batch_pipelines) return VK_NULL_HANDLE;
  }
  uint32_t constants[2];
  VkPipeline &made = e.batch_pipelines[batch_shape(views, samplers, constants)];
  if (!made) made = create_keyed_pipeline(r, e.key, constants);
  return made;
}

// The table entry of `key`, made on a miss: with batch pipelines its pipeline is that of a batch
// of just this draw (`views` textures, `samplers`), else the one that takes every branch.
PipelineEntry *find_pipeline(dvh_vk_renderer *r, const dvh_vk_pipeline_key_t &key, uint32_t views,
                             uint32_t samplers) {
  const uint64_t hash = dvh_vk_pipeline_key_hash(&key);
  PipelineEntry *free_entry = nullptr;
  for (PipelineEntry &e : r->pipelines) {
    if (!e.in_use) {
      if (!free_entry) free_entry = &e;
      continue;
    }
    if (e.hash == hash && dvh_vk_pipeline_key_equal(&e.key, &key)) {
      ++r->stats.pipeline_hits;
      return &e;
    }
  }
  if (!free_entry) return nullptr;
  PipelineEntry made{1, key, hash, VK_NULL_HANDLE, nullptr};
  made.pipeline =
      r->batch_pipelines ? shaped_pipeline(r, made, views, samplers) : create_keyed_pipeline(r, key);
  if (!made.pipeline) {
    free(made.batch_pipelines);
    return nullptr;
  }
  *free_entry = made;
  return free_entry;
}

// The pipeline `b` draws with: the one made for its shape with batch pipelines (none when it
// cannot be made), else its key's.
VkPipeline batch_pipeline(dvh_vk_renderer *r, const Batch &b) {
  return r->batch_pipelines ? shaped_pipeline(r, *b.entry, b.view_count, b.samplers) : b.entry->pipeline;
}

void fill_draw_constants(const dvh_vk_renderer *r, const dvh_vk_draw_state_t &s, float out[28]) {
  std::memset(out, 0, sizeof(float) * 28);
  const float w = float(r->scene_width), h = float(r->scene_height);
  out[0] = w;
  out[1] = h;
  out[2] = 1.0f / w;
  out[3] = 1.0f / h;
  uint32_t flags = r->debug_output;
  if (s.alpha_test) flags |= 0x8;
  if (s.fog_enable) flags |= 0x10;
  if (s.specular_enable) flags |= 0x20;
  if (s.shade_mode == 1) flags |= 0x40;
  std::memcpy(&out[4], &flags, 4);
  std::memcpy(&out[5], &s.texture_blend, 4);
  std::memcpy(&out[6], &s.alpha_func, 4);
  out[8] = float((s.fog_colour >> 16) & 0xFF) / 255.0f;
  out[9] = float((s.fog_colour >> 8) & 0xFF) / 255.0f;
  out[10] = float(s.fog_colour & 0xFF) / 255.0f;
  out[11] = float(s.alpha_ref & 0xFF) / 255.0f;
  out[12] = 1.0f / w;
  out[13] = 1.0f / h;
  out[14] = 0.015f;
  out[15] = h / w;
  out[21] = 1.0f;
  out[26] = 1.0f;
  out[27] = 1.0f;
  fill_effect_constants(r, out);
}

void count_draw(dvh_vk_renderer *r, const dvh_vk_draw_state_t &s, uint32_t primitive, bool indexed) {
  dvh_vk_renderer_stats &st = r->stats;
  ++st.draw_calls;
  ++st.draws_by_cull[s.cull_mode < 4 ? s.cull_mode : 0];
  ++st.draws_by_depth_compare[s.depth_func < 9 ? s.depth_func : 0];
  ++st.draws_by_primitive[primitive < 7 ? primitive : 0];
  if (indexed) ++st.draws_indexed;
  if (s.textured) {
    ++st.draws_textured;
    if (s.colour_key) ++st.draws_color_keyed;
  }
  if (s.fog_enable) ++st.draws_fog;
  if (s.water) ++st.draws_water;
  if (s.sky && r->enhanced_sky) ++st.draws_sky;
  if (s.alpha_test) {
    ++st.draws_alpha_test;
    ++st.draws_by_alpha_compare[s.alpha_func < 9 ? s.alpha_func : 0];
  }
  if (s.blend_enable) {
    ++st.draws_blended;
    ++st.draws_by_src_blend[s.src_blend < 14 ? s.src_blend : 0];
    ++st.draws_by_dst_blend[s.dst_blend < 14 ? s.dst_blend : 0];
  }
}

// The wave image and the scene copy the world set names besides the batch's textures.
void world_extra_views(dvh_vk_renderer *r, VkImageView *wave, VkImageView *scene_copy) {
  VkDescriptorImageInfo effects[2];
  effect_images(r, effects);
  *wave = effects[0].imageView;
  *scene_copy = effects[1].imageView;
}

bool same_views(const WorldSet &a, const WorldSet &b) {
  return std::memcmp(a.views, b.views, sizeof a.views) == 0 && a.wave == b.wave &&
         a.scene_copy == b.scene_copy;
}

// A set from the slot's current pool, moving on to the next pool (made when needed) when one
// runs out.
VkDescriptorSet allocate_world_set(dvh_vk_renderer *r) {
  Slot &s = r->slots[r->slot];
  for (;;) {
    if (s.world_pool_index >= s.world_pool_count && !add_world_pool(r, s)) return VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = s.world_pools[s.world_pool_index];
    info.descriptorSetCount = 1;
    info.pSetLayouts = &r->world_set_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult result = r->context.vk.vkAllocateDescriptorSets(r->context.device, &info, &set);
    if (result == VK_SUCCESS) return set;
    if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) return VK_NULL_HANDLE;
    ++s.world_pool_index;
  }
}

// The world set naming `want`'s views: the last one written, one of this frame's earlier ones,
// or a new one.
VkDescriptorSet world_set(dvh_vk_renderer *r, WorldSet want) {
  if (r->last_set.set && same_views(r->last_set, want)) {
    ++r->stats.desc_set_cache_hits;
    return r->last_set.set;
  }
  for (uint32_t i = 0; i < r->set_cache_count; ++i) {
    if (!same_views(r->set_cache[i], want)) continue;
    ++r->stats.desc_set_cache_hits;
    r->last_set = r->set_cache[i];
    return r->last_set.set;
  }
  want.set = allocate_world_set(r);
  if (!want.set) return VK_NULL_HANDLE;
  VkDescriptorImageInfo textures[k_batch_textures];
  for (uint32_t i = 0; i < k_batch_textures; ++i)
    textures[i] = {VK_NULL_HANDLE, want.views[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  const VkDescriptorImageInfo wave{r->linear_clamp, want.wave, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  const VkDescriptorImageInfo copy{r->linear_clamp, want.scene_copy,
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet writes[3]{};
  for (VkWriteDescriptorSet &w : writes) {
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = want.set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  }
  writes[0].dstBinding = 0;
  writes[0].descriptorCount = k_batch_textures;
  writes[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  writes[0].pImageInfo = textures;
  writes[1].dstBinding = 2;
  writes[1].pImageInfo = &wave;
  writes[2].dstBinding = 3;
  writes[2].pImageInfo = &copy;
  r->context.vk.vkUpdateDescriptorSets(r->context.device, 3, writes, 0, nullptr);
  ++r->stats.desc_sets_written;
  r->last_set = want;
  if (r->set_cache_count < k_set_cache) r->set_cache[r->set_cache_count++] = want;
  return want.set;
}

// The batch slot holding `view`, appending it when it is new.
uint32_t batch_slot(Batch &b, VkImageView view) {
  for (uint32_t i = 0; i < b.view_count; ++i)
    if (b.views[i] == view) return i;
  b.views[b.view_count] = view;
  return b.view_count++;
}

bool batch_holds(const Batch &b, VkImageView view) {
  return std::find(b.views, b.views + b.view_count, view) != b.views + b.view_count;
}

}  // namespace

namespace dvh_vk {

bool add_world_pool(dvh_vk_renderer *r, Slot &slot) {
  if (slot.world_pool_count == slot.world_pool_capacity) {
    const uint32_t capacity = slot.world_pool_capacity ? slot.world_pool_capacity * 2 : 4;
    auto *grown =
        static_cast<VkDescriptorPool *>(realloc(slot.world_pools, capacity * sizeof(VkDescriptorPool)));
    if (!grown) return false;
    slot.world_pools = grown;
    slot.world_pool_capacity = capacity;
  }
  // 256 sets; the 20 immutable samplers of each set are counted per set.
  const VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 256 * k_batch_textures},
                                         {VK_DESCRIPTOR_TYPE_SAMPLER, 256 * k_world_samplers},
                                         {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256 * 2}};
  VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  info.maxSets = 256;
  info.poolSizeCount = 3;
  info.pPoolSizes = sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (r->context.vk.vkCreateDescriptorPool(r->context.device, &info, nullptr, &pool) != VK_SUCCESS)
    return false;
  ++life(r).descriptor_pools;
  slot.world_pools[slot.world_pool_count++] = pool;
  return true;
}

VkRect2D effective_scissor(const dvh_vk_renderer *r) {
  int64_t x0 = std::max<int64_t>(int32_t(r->viewport[0]), 0),
          y0 = std::max<int64_t>(int32_t(r->viewport[1]), 0);
  int64_t x1 = int64_t{r->viewport[2]} + x0, y1 = int64_t{r->viewport[3]} + y0;
  if (r->scissor_enable) {
    x0 = std::max<int64_t>(x0, std::max<int64_t>(int32_t(r->scissor[0]), 0));
    y0 = std::max<int64_t>(y0, std::max<int64_t>(int32_t(r->scissor[1]), 0));
    x1 = std::min<int64_t>(x1, std::max<int64_t>(int32_t(r->scissor[0]), 0) + r->scissor[2]);
    y1 = std::min<int64_t>(y1, std::max<int64_t>(int32_t(r->scissor[1]), 0) + r->scissor[3]);
  }
  x1 = std::min<int64_t>(x1, r->scene_width);
  y1 = std::min<int64_t>(y1, r->scene_height);
  const int64_t w = x1 - x0 > 0 ? x1 - x0 : 1, h = y1 - y0 > 0 ? y1 - y0 : 1;
  return {{int32_t(std::min<int64_t>(x0, r->scene_width)), int32_t(std::min<int64_t>(y0, r->scene_height))},
          {uint32_t(std::min<int64_t>(w, r->scene_width)), uint32_t(std::min<int64_t>(h, r->scene_height))}};
}

void flush_batch(dvh_vk_renderer *r) {
  Batch &b = r->batch;
  if (!b.open) return;
  b.open = 0;
  if (!r->in_frame || !r->pass_open || !b.index_count) {
    b.view_count = 0;
    return;
  }
  const double start = r->timing ? now_ms() : 0.0;
  WorldSet want{};
  for (uint32_t i = 0; i < k_batch_textures; ++i)
    want.views[i] = i < b.view_count ? b.views[i] : default_view(r);
  world_extra_views(r, &want.wave, &want.scene_copy);
  const VkDescriptorSet set = world_set(r, want);
  const VkPipeline pipeline = batch_pipeline(r, b);
  if (!set || !pipeline) return;
  Slot &slot = r->slots[r->slot];
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkCommandBuffer cb = r->commands;
  BoundState &bound = r->bound;
  const bool all = !bound.valid;
  if (all || bound.pipeline != pipeline) vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  if (all) {
    // Vertices arrive in scene pixels, so the viewport is always the whole scene.
    const VkViewport viewport{0.0f, 0.0f, float(r->scene_width), float(r->scene_height), 0.0f, 1.0f};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
  }
  if (all || std::memcmp(&bound.scissor, &b.scissor, sizeof b.scissor) != 0)
    vk.vkCmdSetScissor(cb, 0, 1, &b.scissor);
  if (all || bound.depth_bias != b.depth_bias) vk.vkCmdSetDepthBias(cb, b.depth_bias, 0.0f, 0.0f);
  if (all || bound.set != set)
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->world_layout, 0, 1, &set, 0, nullptr);
  if (all || std::memcmp(bound.constants, b.constants, sizeof b.constants) != 0)
    vk.vkCmdPushConstants(cb, r->world_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                          k_push_bytes, b.constants);
  bound.valid = 1;
  bound.pipeline = pipeline;
  bound.scissor = b.scissor;
  bound.depth_bias = b.depth_bias;
  bound.set = set;
  std::memcpy(bound.constants, b.constants, sizeof b.constants);
  vk.vkCmdBindVertexBuffers(cb, 0, 1, &slot.vertices.buffer, &b.vertex_offset);
  vk.vkCmdBindIndexBuffer(cb, slot.indices.buffer, b.index_offset, VK_INDEX_TYPE_UINT32);
  vk.vkCmdDrawIndexed(cb, b.index_count, 1, 0, 0, 0);
  ++r->stats.batch_draws;
  if (r->timing) {
    const double ms = now_ms() - start;
    r->stats.flush_cpu_ms += ms;
    r->stats.draw_cpu_ms += ms;
  }
}

}  // namespace dvh_vk

extern "C" {

uint32_t dvh_vk_renderer_draw(dvh_vk_renderer *r, const dvh_vk_draw_state_t *state, uint32_t primitive,
                              const dvh_vk_vertex_t *vertices, uint32_t vertex_count,
                              const uint16_t *indices16, const uint32_t *indices32, uint32_t index_count) {
  auto done = [&](uint32_t status) {
    if (r) ++r->stats.draw_status[status];
    return status;
  };
  if (!r || !state || !vertices || !vertex_count) return done(DVH_VK_DRAW_INVALID);
  if (!r->in_frame) return done(DVH_VK_DRAW_NO_FRAME);
  const double start = r->timing ? now_ms() : 0.0;
  const bool indexed = indices16 || indices32;
  count_draw(r, *state, primitive, indexed);
  const uint32_t count = index_count ? index_count : vertex_count;
  // Every index must name one of the caller's vertices, so nothing is fetched outside them.
  if (!indexed && count > vertex_count) return done(DVH_VK_DRAW_INVALID);
  for (uint32_t i = 0; indexed && i < count; ++i)
    if ((indices16 ? indices16[i] : indices32[i]) >= vertex_count) return done(DVH_VK_DRAW_INVALID);
  // A draw that finds the pass closed (after an upload or a synchronisation) begins it again.
  reopen_scene_pass(r, !r->pass_open);

  dvh_vk_pipeline_key_t key;
  dvh_vk_pipeline_key_from_state(state, primitive, r->samples, r->samples > 1,
                                 r->context.device_info.non_solid_fill, &key);
  uint8_t &pass = key.bytes[0];
  if ((pass == 1 && !r->water_refraction) || (pass == 2 && !r->enhanced_sky)) pass = 0;
  const Texture *texture = state->textured ? live_texture(r, state->texture) : nullptr;
  // The normal map of a bump-lit draw, only for the draw the lighting record was made for.
  const dvh_lit_record_t *lit = state->lit;
  const Texture *normal_map = texture && lit && lit->vertices && lit->vertex_count == vertex_count &&
                                      !state->water && !state->sky && r->debug_output == 0
                                  ? live_texture(r, state->normal_map)
                                  : nullptr;
  // Water refracts the scene as it was before the frame's first water draw.
  if (pass == 1) take_scene_copy(r);
  if (pass == 3 && !normal_map) pass = 0;
  if (pass != 3) normal_map = nullptr;
  const uint32_t stride = normal_map ? k_lit_vertex : k_scene_vertex;
  const VkImageView colour_view = texture ? texture_view(r, *texture) : VK_NULL_HANDLE;
  const VkImageView normal_view = normal_map ? texture_view(r, *normal_map) : VK_NULL_HANDLE;
  // The world sampler this draw's texture words name (its normal map's is the same, as the
  // sampler comes from the state alone), as a bit of a batch's samplers.
  const uint32_t draw_word = encode_layer_word(r, *state, texture, 0);
  const uint32_t draw_samplers = draw_word ? 1u << ((draw_word >> 24) & 31u) : 0u;
  // The shape of a batch of just this draw, for the pipeline a new key is made with.
  PipelineEntry *const entry = find_pipeline(
      r, key, (colour_view ? 1u : 0u) + (normal_view && normal_view != colour_view ? 1u : 0u), draw_samplers);
  if (!entry) return done(DVH_VK_DRAW_NO_PIPELINE);

  float constants[28];
  fill_draw_constants(r, *state, constants);
  const VkRect2D scissor = effective_scissor(r);
  const float bias_size = 84.0f * float(std::min<uint32_t>(state->depth_bias, 16));
  const float bias = state->depth_func == 5 || state->depth_func == 7 ? bias_size : -bias_size;
  Batch &batch = r->batch;
  if (batch.open && !(batch.entry == entry && batch.depth_bias == bias &&
                      std::memcmp(batch.constants, constants, sizeof constants) == 0 &&
                      std::memcmp(&batch.scissor, &scissor, sizeof scissor) == 0))
    flush_batch(r);
  if (batch.open) {
    const uint32_t more =
        (colour_view && !batch_holds(batch, colour_view) ? 1u : 0u) +
        (normal_view && normal_view != colour_view && !batch_holds(batch, normal_view) ? 1u : 0u);
    if (batch.view_count + more > k_batch_textures) {
      ++r->stats.batch_texture_flushes;
      flush_batch(r);
    }
  }

  Slot &slot = r->slots[r->slot];
  const bool continues = batch.open != 0;
  const VkDeviceSize vertex_offset =
      continues ? batch.vertex_offset : (slot.vertices.position + 15) & ~VkDeviceSize{15};
  const VkDeviceSize index_offset =
      continues ? batch.index_offset : (slot.indices.position + 15) & ~VkDeviceSize{15};
  const uint32_t batch_vertices = continues ? batch.vertex_count : 0;
  const uint32_t batch_indices = continues ? batch.index_count : 0;
  if (!slot.vertices.memory.mapped ||
      (VkDeviceSize{batch_vertices} + vertex_count) * stride + vertex_offset > k_vertex_bytes)
    return done(DVH_VK_DRAW_VERTEX_FULL);
  if (!slot.indices.memory.mapped || index_offset + VkDeviceSize{batch_indices} * 4 > 0xFFFFFF)
    return done(DVH_VK_DRAW_INDEX_FULL);
  const VkDeviceSize free_indices = (k_index_bytes - index_offset) / 4 - batch_indices;
  uint32_t produced = 0;
  if (!expand_primitive(primitive, count, [&](uint32_t) { ++produced; }) || produced == 0)
    return done(DVH_VK_DRAW_NO_INDICES);
  if (produced > free_indices)
    return done(count > free_indices ? DVH_VK_DRAW_INDEX_FULL : DVH_VK_DRAW_NO_INDICES);

  if (!continues) {
    batch = Batch{};
    batch.entry = entry;
    std::memcpy(batch.constants, constants, sizeof constants);
    batch.scissor = scissor;
    batch.depth_bias = bias;
    batch.stride = stride;
    batch.vertex_offset = vertex_offset;
    batch.index_offset = index_offset;
  }
  const uint32_t colour_word =
      encode_layer_word(r, *state, texture, texture ? batch_slot(batch, colour_view) : 0);
  const uint32_t normal_word =
      encode_layer_word(r, *state, normal_map, normal_map ? batch_slot(batch, normal_view) : 0);
  batch.samplers |= draw_samplers;

  const uint32_t base = batch_vertices;
  auto *vertex_out =
      static_cast<uint8_t *>(slot.vertices.memory.mapped) + vertex_offset + VkDeviceSize{base} * stride;
  for (uint32_t i = 0; i < vertex_count; ++i) {
    uint8_t *out = vertex_out + size_t{i} * stride;
    const dvh_vk_vertex_t &v = vertices[i];
    if (!normal_map) {
      std::memcpy(out, &v, sizeof v);
      std::memcpy(out + 32, &colour_word, 4);
      continue;
    }
    // Bump-lit: the record's colours with the vertex's alpha, then the vertex's lighting.
    const uint32_t diffuse = (lit->colour & 0x00FFFFFFu) | (v.diffuse & 0xFF000000u);
    const uint32_t specular = (lit->specular & 0x00FFFFFFu) | (v.specular & 0xFF000000u);
    std::memcpy(out, &v, 16);
    std::memcpy(out + 16, &diffuse, 4);
    std::memcpy(out + 20, &specular, 4);
    std::memcpy(out + 24, &v.tu, 8);
    std::memcpy(out + 32, &colour_word, 4);
    std::memcpy(out + 36, &lit->vertices[i], sizeof(dvh_lit_vertex_t));
    std::memcpy(out + 76, &normal_word, 4);
  }
  auto *index_out =
      reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(slot.indices.memory.mapped) + index_offset) +
      batch_indices;
  uint32_t written = 0;
  expand_primitive(primitive, count, [&](uint32_t i) {
    index_out[written++] = base + (indexed ? (indices16 ? indices16[i] : indices32[i]) : i);
  });
  if (continues)
    ++r->stats.draws_merged;
  else
    batch.open = 1;
  batch.vertex_count += vertex_count;
  batch.index_count += produced;
  slot.vertices.position = vertex_offset + VkDeviceSize{batch.vertex_count} * stride;
  slot.indices.position = index_offset + VkDeviceSize{batch.index_count} * 4;
  if (state->depth_enable && state->depth_write) r->depth_written = 1;
  ++r->stats.draws_recorded;
  if (primitive >= 4) r->stats.triangles_recorded += produced / 3;
  if (pass == 1) ++r->stats.draws_water_pass;
  if (pass == 2) ++r->stats.draws_sky_pass;
  if (r->timing) r->stats.draw_cpu_ms += now_ms() - start;
  return done(DVH_VK_DRAW_SUBMITTED);
}

}  // extern "C"
