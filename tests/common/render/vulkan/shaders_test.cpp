// The embedded shader bundle: order, stage flags, digest, validity of every module, and its
// shader modules on lavapipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dvh_hash.h"
#include "dvh_temp_folder.h"
#include "dvh_vk_probe.h"
#include "vk_test_context.h"

namespace {
// An entry's position is its bundle index, the number that the name, words and stage queries take.
// Inserting a shader shifts every later index and changes the digest. The literal 31 in the loops
// and in the module array has to change along with this table.
const char *const kOrder[31] = {"tl.vert",
                                "fixed.frag",
                                "water.frag",
                                "sky.frag",
                                "quad.vert",
                                "fill.frag",
                                "copy.frag",
                                "copy_cpu.frag",
                                "pack565.frag",
                                "present.frag",
                                "ao_prepare.frag",
                                "ao_prepare_msaa.frag",
                                "ao_generate.frag",
                                "ao_blur.frag",
                                "ao_apply.frag",
                                "video_convert.frag",
                                "video_smooth.frag",
                                "poly.vert",
                                "poly_texture.frag",
                                "poly_bump.frag",
                                "ao_apply_masked.frag",
                                "ao_apply_masked_msaa.frag",
                                "video.vert",
                                "video_deblock_x.frag",
                                "video_deblock_y.frag",
                                "video_glow.frag",
                                "video_final.frag",
                                "ui.vert",
                                "ui.frag",
                                "lit.vert",
                                "lit.frag"};

// Fails the 21st shader module and passes every other call to the driver.
PFN_vkCreateShaderModule g_real_create = nullptr;
// Counts the refused call too, so it ends at 21 when creation stops at the first failure. It has
// to be 0 before the hook goes in.
int g_created = 0;
VKAPI_ATTR VkResult VKAPI_CALL failing_twentieth(VkDevice d, const VkShaderModuleCreateInfo *info,
                                                 const VkAllocationCallbacks *a, VkShaderModule *out) {
  // The post-increment compares the old value: calls 1 to 20 see 0 to 19 and reach the driver, and
  // call 21 sees 20 and fails.
  if (g_created++ == 20) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  // g_real_create must hold the driver's function before the hook is installed, or this calls
  // through null.
  return g_real_create(d, info, a, out);
}
}  // namespace

TEST(VkShaders, BundleOrderFlagsAndDigest) {
  // An ASSERT, because the loop below indexes both the bundle and kOrder up to 30.
  ASSERT_EQ(dvh_vk_shader_count(), 31u);
  dvh_sha256_t sha;
  dvh_sha256_init(&sha);
  for (uint32_t i = 0; i < 31; ++i) {
    EXPECT_STREQ(dvh_vk_shader_name(i), kOrder[i]) << i;
    uint32_t size = 0;
    const uint32_t *words = dvh_vk_shader_words(i, &size);
    ASSERT_NE(words, nullptr) << i;
    // The SPIR-V magic number, read as a host word, so a module stored in the other byte order
    // would fail here.
    EXPECT_EQ(words[0], 0x07230203u) << kOrder[i];
    // The size is in bytes, while SPIR-V is a stream of 32-bit words.
    EXPECT_EQ(size % 4, 0u);
    // The expected stage comes from the name: "tl.vert" gives 1, "fixed.frag" gives 0. The
    // accessor and the raw bundle entry must both agree with it.
    const bool vertex = std::string(kOrder[i]).find(".vert") != std::string::npos;
    EXPECT_EQ(dvh_vk_shader_is_vertex(i), vertex ? 1 : 0) << kOrder[i];
    EXPECT_EQ(k_vk_spv_bundle[i].vertex, vertex ? 1 : 0) << kOrder[i];
    // The + 1 hashes the terminating NUL as well, so "ui.vert" adds 8 bytes and the name stays
    // separate from the words that follow.
    dvh_sha256_update(&sha, kOrder[i], std::string(kOrder[i]).size() + 1);
    dvh_sha256_update(&sha, words, size);
  }
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_hex(&sha, hex);
  EXPECT_STREQ(dvh_vk_shader_bundle_sha256(), hex);
  EXPECT_EQ(std::string(hex).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_STREQ(dvh_vk_shader_name(31), "");
  // Starts at 7 so that the zero below proves the refused call wrote it; 31 is the first index
  // past the end.
  uint32_t size = 7;
  EXPECT_EQ(dvh_vk_shader_words(31, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(VkShaders, EveryEmbeddedModulePassesSpirvVal) {
  TempFolder folder("dvh-spv");
  ASSERT_FALSE(folder.path().empty());
  for (uint32_t i = 0; i < 31; ++i) {
    uint32_t size = 0;
    const uint32_t *words = dvh_vk_shader_words(i, &size);
    const std::string path = folder / (std::string(kOrder[i]) + ".spv");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before spirv-val opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(words), size);
    // popen captures standard output only, so 2>&1 is what brings the validator's error text into
    // the failure message.
    const std::string command = "spirv-val --target-env vulkan1.1 '" + path + "' 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // The loop above reads to end of file before the pipe is closed. A tool the shell cannot find
    // also gives a non-zero status here, so a machine without spirv-val fails the test.
    EXPECT_EQ(::pclose(pipe), 0) << kOrder[i] << ": " << output;
  }
}

TEST(VkShaders, AllModulesOnLavapipeAndNoneAfterAFailure) {
  VkTestContext context;
  ASSERT_TRUE(context.made());
  ASSERT_TRUE(context->debug_utils) << "modules get their names through debug utils";
  VkShaderModule modules[31];
  ASSERT_EQ(dvh_vk_shaders_create(context.get(), modules), 1);
  for (int i = 0; i < 31; ++i) EXPECT_NE(modules[i], VK_NULL_HANDLE) << kOrder[i];
  dvh_vk_shaders_destroy(context.get(), modules);
  // Destroying also nulls the handles, so the array is known to be empty before the failing run
  // fills it again.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(modules[i], VK_NULL_HANDLE) << kOrder[i];

  // The hook is placed in the context's own function table, so it only works while
  // dvh_vk_shaders_create calls through that table; the count of 21 below confirms that it does.
  g_real_create = context->vk.vkCreateShaderModule;
  g_created = 0;
  context->vk.vkCreateShaderModule = &failing_twentieth;
  EXPECT_EQ(dvh_vk_shaders_create(context.get(), modules), 0);
  // The driver's function goes back before the checks, so later calls through this context are
  // real again.
  context->vk.vkCreateShaderModule = g_real_create;
  // Twenty modules made and one refused: creation stops at the first failure. The null handles
  // below include those of the twenty already made.
  EXPECT_EQ(g_created, 21);
  for (int i = 0; i < 31; ++i) EXPECT_EQ(modules[i], VK_NULL_HANDLE) << kOrder[i];
  // The validation layer would report the twenty modules had they stayed alive at teardown.
  context.finish();
}
