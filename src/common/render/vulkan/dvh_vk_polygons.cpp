// The GPU polygon path: four storage buffers the caller fills once, a 16 MiB uniform buffer per
// frame slot that takes one 656-byte record per polygon, and the two pipelines ("texture" and
// "bump") that draw a record as a triangle fan into the scene. Made at the first ready call,
// never retried after a failure.
#include "dvh_vk_polygons.h"

#include <cstring>

#include "vk_renderer_internal.h"

namespace dvh_vk {

namespace {

constexpr VkDeviceSize k_mib = 1024 * 1024;
// Indexed by the `buffer` argument of dvh_vk_renderer_poly_upload; entry i is bound to shader
// binding i + 1. The 32 MiB of texels are 8,388,608 words of 32 bits.
constexpr VkDeviceSize k_storage_bytes[4] = {32 * k_mib, 1 * k_mib, 1 * k_mib, 4 * k_mib};
constexpr VkDeviceSize k_uniform_bytes = 16 * k_mib;
constexpr VkDeviceSize k_record_bytes = sizeof(dvh_vk_polygon_t);
// Indices into r->shaders, so they have to follow the order of the shader list the modules were
// created from.
constexpr uint32_t k_module_poly_vert = 17, k_module_poly_texture_frag = 18, k_module_poly_bump_frag = 19;

// Binding 0 is a dynamic uniform buffer, so one set serves every record of a frame and only the
// offset given at bind time changes. On failure, whatever was already made stays in r->poly for
// poly_destroy.
bool make_poly_layouts(dvh_vk_renderer *r) {
  Polygons &p = r->poly;
  const dvh_vk_loader_t &vk = r->context.vk;
  VkDescriptorSetLayoutBinding bindings[5]{};
  bindings[0] = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1,
                 VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  for (uint32_t i = 1; i < 5; ++i)
    bindings[i] = {i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  VkDescriptorSetLayoutCreateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set.bindingCount = 5;
  set.pBindings = bindings;
  if (vk.vkCreateDescriptorSetLayout(r->context.device, &set, nullptr, &p.set_layout) != VK_SUCCESS) {
    // poly_destroy decides by a null test what to destroy, so a failed creation must leave null
    // here and not an unspecified handle.
    p.set_layout = VK_NULL_HANDLE;
    return false;
  }
  VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &p.set_layout;
  if (vk.vkCreatePipelineLayout(r->context.device, &layout, nullptr, &p.layout) != VK_SUCCESS) {
    p.layout = VK_NULL_HANDLE;
    return false;
  }
  // Only the pipeline layout is counted: dvh_vk_lifetime_t has no counter for descriptor set
  // layouts. poly_destroy takes the same count back.
  ++life(r).pipeline_layouts;
  return true;
}

bool make_poly_buffers(dvh_vk_renderer *r) {
  Polygons &p = r->poly;
  dvh_vk_allocator_t *allocator = &r->context.allocator;
  // Device-local and filled only by copies, so both upload paths go through a staging buffer.
  for (uint32_t i = 0; i < 4; ++i)
    if (dvh_vk_create_buffer(allocator, k_storage_bytes[i],
                             VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, 0, &p.storage[i],
                             &p.storage_memory[i]) != VK_SUCCESS)
      return false;
  // One buffer per frame slot, so the CPU can write records for one frame while the GPU still
  // reads those of the other. The memory must be mapped, because dvh_vk_renderer_poly_draw writes
  // through that pointer without testing it.
  for (uint32_t i = 0; i < 2; ++i)
    if (dvh_vk_create_buffer(allocator, k_uniform_bytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, 1,
                             &p.uniforms[i], &p.uniform_memory[i]) != VK_SUCCESS ||
        !p.uniform_memory[i].mapped)
      return false;
  VkPhysicalDeviceProperties properties{};
  r->context.vk.vkGetPhysicalDeviceProperties(r->context.physical_device, &properties);
  // Fixed here for the life of the buffers. Every dynamic offset is a multiple of it and so meets
  // the device's alignment limit.
  p.stride = dvh_vk_poly_stride(properties.limits.minUniformBufferOffsetAlignment);
  return true;
}

bool make_poly_sets(dvh_vk_renderer *r) {
  Polygons &p = r->poly;
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkDevice device = r->context.device;
  // Exactly what two sets need: one dynamic uniform buffer each makes 2, four storage buffers each
  // make 8. A binding added to the layout must be added here too.
  const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 2},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 8}};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = 2;
  pool.poolSizeCount = 2;
  pool.pPoolSizes = sizes;
  if (vk.vkCreateDescriptorPool(device, &pool, nullptr, &p.pool) != VK_SUCCESS) {
    p.pool = VK_NULL_HANDLE;
    return false;
  }
  ++life(r).descriptor_pools;
  const VkDescriptorSetLayout layouts[2] = {p.set_layout, p.set_layout};
  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorPool = p.pool;
  allocate.descriptorSetCount = 2;
  allocate.pSetLayouts = layouts;
  if (vk.vkAllocateDescriptorSets(device, &allocate, p.sets) != VK_SUCCESS) return false;
  for (uint32_t slot = 0; slot < 2; ++slot) {
    // The range is one record, not the whole buffer: the dynamic offset is added to it at bind
    // time, and offset plus range must stay inside the buffer.
    VkDescriptorBufferInfo buffers[5] = {{p.uniforms[slot], 0, k_record_bytes}};
    for (uint32_t i = 0; i < 4; ++i) buffers[i + 1] = {p.storage[i], 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet writes[2]{};
    for (VkWriteDescriptorSet &w : writes) {
      w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      w.dstSet = p.sets[slot];
    }
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    writes[0].pBufferInfo = buffers;
    // Starts at binding 1 with four descriptors, which run on into bindings 2 to 4. Vulkan allows
    // that because those bindings share one type and one stage.
    writes[1].dstBinding = 1;
    writes[1].descriptorCount = 4;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[1].pBufferInfo = buffers + 1;
    vk.vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
  }
  return true;
}

// The two pipelines differ only in their fragment shader. They are built for the scene's sample
// count and its load pass, so they can be bound only in a compatible pass.
bool make_poly_pipeline(dvh_vk_renderer *r, uint32_t fragment_module, VkPipeline *out) {
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // The depth test stays disabled, which in Vulkan also disables depth writes, so polygons cover
  // the scene in the order they are drawn.
  depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  if (r->context.device_info.depth_has_stencil) {
    // As every draw that writes no depth: its pixels count as drawn, not as the CPU's.
    depth.stencilTestEnable = VK_TRUE;
    depth.front = depth.back = marking_stencil(VK_STENCIL_OP_INCREMENT_AND_CLAMP);
  }
  return build_plain_pipeline(r, r->shaders[k_module_poly_vert], r->shaders[fragment_module], r->samples,
                              &depth, r->poly.layout, r->scene_load_pass, out) == VK_SUCCESS;
}

// The order matters: the sets need the set layout and the buffers they point at, and the pipelines
// need the pipeline layout. The first failure stops the chain.
bool make_poly_objects(dvh_vk_renderer *r) {
  Polygons &p = r->poly;
  return make_poly_layouts(r) && make_poly_buffers(r) && make_poly_sets(r) &&
         make_poly_pipeline(r, k_module_poly_texture_frag, &p.texture) &&
         make_poly_pipeline(r, k_module_poly_bump_frag, &p.bump);
}

// One copy into a storage buffer, after every earlier read of it (a frame in flight included)
// and made visible to the fragment shaders that read it next.
void record_poly_copy(dvh_vk_renderer *r, VkCommandBuffer commands, VkBuffer source, VkBuffer destination,
                      const VkBufferCopy &copy) {
  const dvh_vk_loader_t &vk = r->context.vk;
  // No access masks are needed here: the copy only has to wait until earlier shader reads have
  // finished, and a read leaves nothing to make available.
  vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                          nullptr, 0, nullptr, 0, nullptr);
  vk.vkCmdCopyBuffer(commands, source, destination, 1, &copy);
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                          1, &barrier, 0, nullptr, 0, nullptr);
}

// Through a buffer of its own and a waited submission.
bool upload_now(dvh_vk_renderer *r, VkBuffer destination, VkDeviceSize offset, const void *data,
                VkDeviceSize length) {
  dvh_vk_renderer_stats &st = r->stats;
  VkBuffer staging = VK_NULL_HANDLE;
  dvh_vk_allocation_t memory{};
  if (dvh_vk_create_buffer(&r->context.allocator, length, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, 1,
                           &staging, &memory) != VK_SUCCESS)
    return false;
  // Unmapped memory counts as a failure but still falls through to the destruction below, so the
  // staging buffer is not leaked.
  bool ok = memory.mapped != nullptr;
  if (ok) {
    std::memcpy(memory.mapped, data, length);
    ++st.poly_blocking_uploads;
    // The wait is what allows the staging buffer to be destroyed right afterwards. Its count and
    // its time go to the blocking statistics.
    ok = submit_and_wait(r, st.poly_blocking_waits, st.poly_blocking_ms, [&](VkCommandBuffer commands) {
      record_poly_copy(r, commands, staging, destination, {0, offset, length});
    });
  }
  dvh_vk_destroy_buffer(&r->context.allocator, &staging, &memory);
  return ok;
}

}  // namespace

// Starts the slot's records from the beginning again. It may run only once the GPU has finished
// the frame that last used this slot, since the next draws overwrite those records.
void poly_frame_begin(dvh_vk_renderer *r) {
  r->poly.offset[r->slot] = 0;
}

// Also takes apart a half-built set of objects, as each handle is tested first. The GPU must no
// longer use any of them. The descriptor sets go with their pool.
void poly_destroy(dvh_vk_renderer *r) {
  dvh_vk_context_t &c = r->context;
  Polygons &p = r->poly;
  destroy_pipeline(r, p.texture);
  destroy_pipeline(r, p.bump);
  for (uint32_t i = 0; i < 4; ++i)
    if (p.storage[i]) dvh_vk_destroy_buffer(&c.allocator, &p.storage[i], &p.storage_memory[i]);
  for (uint32_t i = 0; i < 2; ++i)
    if (p.uniforms[i]) dvh_vk_destroy_buffer(&c.allocator, &p.uniforms[i], &p.uniform_memory[i]);
  if (p.pool) {
    c.vk.vkDestroyDescriptorPool(c.device, p.pool, nullptr);
    --life(r).descriptor_pools;
  }
  if (p.layout) {
    c.vk.vkDestroyPipelineLayout(c.device, p.layout, nullptr);
    --life(r).pipeline_layouts;
  }
  if (p.set_layout) c.vk.vkDestroyDescriptorSetLayout(c.device, p.set_layout, nullptr);
  // The failure mark outlives the reset, so a path that failed once stays off. After a teardown
  // without a failure, the next ready call builds everything anew, and the storage buffers have to
  // be filled again.
  const uint32_t failed = p.failed;
  p = Polygons{};
  p.failed = failed;
}

}  // namespace dvh_vk

using namespace dvh_vk;

extern "C" {

// Rounds 656 up to a multiple of the alignment by division: 16 gives 656, 64 gives 704 and 256
// gives 768.
uint64_t dvh_vk_poly_stride(uint64_t alignment) {
  const uint64_t unit = alignment > 16 ? alignment : 16;
  return (k_record_bytes + unit - 1) / unit * unit;
}

// Building happens inside this call, so the first one is slow and later ones only read a flag. The
// other entry points refuse work until it has returned 1.
uint32_t dvh_vk_renderer_poly_ready(dvh_vk_renderer *r) {
  if (!r) return 0;
  Polygons &p = r->poly;
  if (p.ready) return 1;
  if (p.failed) return 0;
  if (make_poly_objects(r)) {
    p.ready = 1;
    return 1;
  }
  dvh_vk_log(&r->context,
             "GPU polygon resources could not be created: the guest rasterises those polygons itself");
  // Teardown comes before the mark is set; the objects made before the failing step are released
  // here.
  poly_destroy(r);
  p.failed = 1;
  return 0;
}

uint32_t dvh_vk_renderer_poly_upload(dvh_vk_renderer *r, uint32_t buffer, uint64_t offset, const void *data,
                                     uint64_t length) {
  if (!r || !data || !length || buffer > 3 || !r->poly.ready) return 0;
  const VkDeviceSize size = k_storage_bytes[buffer];
  // Written as a subtraction so that a huge offset or length cannot wrap around. In a 1 MiB
  // buffer, offset 1,048,000 leaves 576 bytes, so a length of 577 is refused.
  if (offset > size || length > size - offset) return 0;
  Polygons &p = r->poly;
  const Buffer &staging = r->slots[r->slot].staging;
  // Predicts where the bytes would land, rounded up to 16: position 20 becomes 32. If they would
  // not fit, the blocking path is taken.
  const VkDeviceSize at = (staging.position + 15) & ~VkDeviceSize{15};
  if (r->in_frame && staging.memory.mapped && at + length <= k_staging_bytes) {
    // In order with the frame's draws; the ring takes it from the slot's staging first.
    VkBuffer source = VK_NULL_HANDLE;
    VkDeviceSize source_offset = 0;
    uint8_t *room = stage_bytes(r, length, &source, &source_offset);
    if (!room) return 0;
    std::memcpy(room, data, length);
    // Copies are not allowed inside a render pass, so an open scene pass is ended around the copy
    // and opened again only if it was open before.
    const bool was_open = break_scene_pass(r, r->stats.poly_pass_breaks);
    record_poly_copy(r, r->commands, source, p.storage[buffer], {source_offset, offset, length});
    reopen_scene_pass(r, was_open);
  } else if (!upload_now(r, p.storage[buffer], offset, data, length)) {
    return 0;
  }
  ++r->stats.poly_uploads;
  return 1;
}

uint32_t dvh_vk_renderer_poly_draw(dvh_vk_renderer *r, uint32_t bump, const dvh_vk_polygon_t *polygon,
                                   uint32_t vertex_count) {
  if (!r || !polygon || !r->in_frame || vertex_count < 3 || vertex_count > DVH_VK_POLY_MAX_VERTICES ||
      !r->poly.ready)
    return 0;
  Polygons &p = r->poly;
  VkDeviceSize &offset = p.offset[r->slot];
  // A full buffer drops the polygon and counts it; the caller sees 0. With a stride of 768 the 16
  // MiB hold 21,845 records per frame.
  if (offset + p.stride > k_uniform_bytes) {
    ++r->stats.poly_uniform_full;
    return 0;
  }
  // Makes sure the scene pass is open, then sends out the pending batch, so that earlier draws
  // stay below this polygon.
  reopen_scene_pass(r, !r->pass_open);
  flush_batch(r);
  // The whole record is copied whatever the vertex count. The memory is host-coherent, so no flush
  // is needed before the GPU reads it.
  std::memcpy(static_cast<uint8_t *>(p.uniform_memory[r->slot].mapped) + offset, polygon, k_record_bytes);
  const uint32_t dynamic_offset = uint32_t(offset);
  offset += p.stride;
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkCommandBuffer cb = r->commands;
  vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, bump ? p.bump : p.texture);
  const VkViewport viewport{0.0f, 0.0f, float(r->scene_width), float(r->scene_height), 0.0f, 1.0f};
  vk.vkCmdSetViewport(cb, 0, 1, &viewport);
  const VkRect2D scissor = full_scene(r);
  vk.vkCmdSetScissor(cb, 0, 1, &scissor);
  vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layout, 0, 1, &p.sets[r->slot], 1,
                             &dynamic_offset);
  // A fan of n vertices is n - 2 triangles, drawn without a vertex buffer: 3 vertices give 3
  // shader calls, 4 give 6 and 64 give 186.
  vk.vkCmdDraw(cb, 3 * (vertex_count - 2), 1, 0, 0);
  // The pipeline, viewport, scissor and set were bound behind the back of the renderer's own
  // tracking, so the next ordinary draw must set its state again.
  invalidate_bound_state(r);
  ++r->stats.poly_draws;
  return 1;
}

}  // extern "C"
