// Device requirements, labels, the environment override and the choice, as tables over device
// descriptions: physical GPUs and PRIME offload exist here only in these tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dvh_vk_context.h"

namespace {
// Builds one device record for the label and choice tables. Usability and its reason are taken as
// given, so no requirement check runs here, and every field not set stays zero, including the
// UUID.
dvh_vk_device_info_t device(const char *name, uint32_t type, uint64_t mib, uint32_t api = VK_API_VERSION_1_3,
                            bool usable = true, const char *reason = "") {
  dvh_vk_device_info_t d{};
  snprintf(d.name, sizeof d.name, "%s", name);
  d.device_type = type;
  d.api_version = api;
  // Shifting by 20 turns MiB into bytes: 512 becomes 536870912.
  d.device_local_bytes = mib << 20;
  // The ids follow from the type alone, so devices of one type share an id: discrete reads
  // "10de:0102" and integrated "8086:0101". The id checks below depend on these numbers.
  d.vendor_id = type == 2 ? 0x10DE : 0x8086;
  d.device_id = 0x100 + type;
  d.usable = usable;
  snprintf(d.reason, sizeof d.reason, "%s", reason);
  return d;
}

// These are the values of VkPhysicalDeviceType. Preference does not follow the numbers: discrete
// (2) goes before integrated (1), yet virtual (3) goes before CPU (4).
constexpr uint32_t kIntegrated = 1, kDiscrete = 2, kVirtual = 3, kCpu = 4, kOther = 0;
}  // namespace

// Each failing row has exactly one fault, so the table pins the reason for each fault but not the
// order in which the checks run.
TEST(VkDeviceChoice, Requirements) {
  const struct {
    const char *what;
    uint32_t api;
    // Queue families are indices, so 0 is a real family and -1 means none.
    int graphics, present, swapchain;
    // One bit per depth format, and the lowest set bit wins: 15 gives D24S8, 6 (bits 1 and 2)
    // gives D32S8, 12 (bits 2 and 3) gives plain D32, and 8 leaves D16.
    uint32_t depth_bits;
    int needs_present;
    // An empty reason marks a row that must pass; the pass or fail expectations are derived from
    // it.
    const char *reason;
    uint32_t depth_format;
    int stencil;
  } rows[] = {
      {"API 1.0", VK_API_VERSION_1_0, 0, 0, 1, 15, 0, "Vulkan API 1.0 below minimum 1.1", 0, 0},
      {"no graphics", VK_API_VERSION_1_1, -1, 0, 1, 15, 0, "no graphics queue family", 0, 0},
      {"headless needs no swapchain", VK_API_VERSION_1_2, 0, -1, 0, 8, 0, "", VK_FORMAT_D16_UNORM, 0},
      {"windowed, no swapchain", VK_API_VERSION_1_2, 0, 0, 0, 15, 1, "missing VK_KHR_swapchain", 0, 0},
      {"windowed, no present queue", VK_API_VERSION_1_2, 0, -1, 1, 15, 1, "no presentation queue for surface",
       0, 0},
      {"no depth", VK_API_VERSION_1_3, 0, 0, 1, 0, 1, "no supported depth attachment format", 0, 0},
      {"D24S8 first", VK_API_VERSION_1_3, 0, 0, 1, 15, 1, "", VK_FORMAT_D24_UNORM_S8_UINT, 1},
      {"D32S8 next", VK_API_VERSION_1_3, 0, 0, 1, 6, 1, "", VK_FORMAT_D32_SFLOAT_S8_UINT, 1},
      {"D32 without stencil", VK_API_VERSION_1_3, 0, 0, 1, 12, 1, "", VK_FORMAT_D32_SFLOAT, 0},
  };
  for (const auto &r : rows) {
    // A fresh record for each row, because the check writes its verdict, reason and depth format
    // back into it.
    dvh_vk_device_info_t d{};
    d.api_version = r.api;
    d.graphics_family = r.graphics;
    d.present_family = r.present;
    d.has_swapchain = r.swapchain;
    d.depth_format_bits = r.depth_bits;
    EXPECT_EQ(dvh_vk_gpu_check_requirements(&d, r.needs_present), r.reason[0] ? 0 : 1) << r.what;
    EXPECT_EQ(d.usable, r.reason[0] ? 0 : 1) << r.what;
    EXPECT_STREQ(d.reason, r.reason) << r.what;
    // Failing rows hold only zero placeholders for the format and stencil, so these are compared
    // on success alone.
    if (!r.reason[0]) {
      EXPECT_EQ(d.depth_format, r.depth_format) << r.what;
      EXPECT_EQ(d.depth_has_stencil, r.stencil) << r.what;
    }
  }
  // Starting from 7 shows that a failed pick writes zeros to both outputs instead of leaving them
  // untouched.
  uint32_t format = 7;
  int32_t stencil = 7;
  EXPECT_EQ(dvh_vk_pick_depth_format(0, &format, &stencil), 0);
  EXPECT_EQ(format, 0u);
  EXPECT_EQ(stencil, 0);
}

// Duplicates are counted per name over the whole list, not just between neighbours: the third
// "Card" sits after two other devices and still becomes "Card (3)". The first keeps the bare name,
// and an empty name stays empty.
TEST(VkDeviceChoice, LabelsMakeNamesUnique) {
  std::vector<dvh_vk_device_info_t> d = {device("Card", kDiscrete, 8), device("Card", kDiscrete, 8),
                                         device("", kOther, 0), device("Other", kIntegrated, 1),
                                         device("Card", kDiscrete, 8)};
  // Only this card gets a UUID byte, so the id text can be compared with and without a UUID part.
  d[1].device_uuid[0] = 0xAB;
  dvh_vk_gpu_assign_labels(d.data(), static_cast<uint32_t>(d.size()));
  const char *labels[] = {"Card", "Card (2)", "", "Other", "Card (3)"};
  for (size_t i = 0; i < d.size(); ++i) EXPECT_STREQ(d[i].label, labels[i]) << i;
  EXPECT_STREQ(d[0].id_text, "10de:0102");
  // rfind from position 0 is a prefix test; the text after the first UUID byte is left open.
  EXPECT_EQ(std::string(d[1].id_text).rfind("10de:0102:ab", 0), 0u) << d[1].id_text;
}

TEST(VkDeviceChoice, Selection) {
  const auto integrated = device("Lake Integrated", kIntegrated, 512);
  const auto integrated_unusable = device("Lake Integrated", kIntegrated, 512, VK_API_VERSION_1_3, false,
                                          "no supported depth attachment format");
  const auto discrete = device("Big Discrete", kDiscrete, 8192);
  const auto discrete_b = device("Big Discrete", kDiscrete, 8192);
  // Twice the memory of the other discrete card but only API 1.1, so the row using it shows that
  // API version is weighed before memory.
  const auto discrete_old = device("Old Discrete", kDiscrete, 16384, VK_API_VERSION_1_1);
  const auto cpu = device("llvmpipe", kCpu, 2048);
  const auto old_cpu =
      device("llvmpipe", kCpu, 2048, VK_API_VERSION_1_0, false, "Vulkan API 1.0 below minimum 1.1");
  const auto virt = device("Virtual", kVirtual, 256);
  const struct {
    const char *what;
    std::vector<dvh_vk_device_info_t> devices;
    // An empty string or "auto" in any case asks for an automatic choice; other text is matched
    // against a label or an id text.
    const char *request;
    int env;
    // Index into the row's devices, or -1 when none can be chosen.
    int chosen;
    const char *message;
  } rows[] = {
      {"none", {}, "", 0, -1, "no Vulkan physical devices found"},
      {"auto prefers discrete",
       {cpu, integrated, discrete},
       "",
       0,
       2,
       "auto-selected discrete GPU 'Big Discrete'"},
      {"auto word in any case",
       {integrated, virt},
       "AuTo",
       0,
       0,
       "auto-selected integrated GPU 'Lake Integrated'"},
      {"virtual over cpu", {cpu, virt}, "", 0, 1, "auto-selected virtual GPU 'Virtual'"},
      {"API 1.2 beats more memory",
       {discrete_old, discrete},
       "",
       0,
       1,
       "auto-selected discrete GPU 'Big Discrete'"},
      {"full tie keeps the earlier",
       {discrete, discrete_b},
       "",
       0,
       0,
       "auto-selected discrete GPU 'Big Discrete'"},
      {"requested by label",
       {discrete, discrete_b},
       "Big Discrete (2)",
       0,
       1,
       "selected requested GPU 'Big Discrete (2)'"},
      {"requested by id",
       {cpu, integrated, discrete},
       "8086:0101",
       0,
       1,
       "selected requested GPU 'Lake Integrated'"},
      {"requested unusable, discrete taken",
       {integrated_unusable, discrete},
       "Lake Integrated",
       0,
       1,
       "requested GPU 'Lake Integrated' unusable (no supported depth attachment format); auto-selected 'Big "
       "Discrete'"},
      {"requested not found",
       {integrated, discrete},
       "Nowhere GPU",
       0,
       1,
       "requested GPU 'Nowhere GPU' not found; auto-selected 'Big Discrete'"},
      {"override picks the loader's first",
       {cpu, discrete},
       "",
       1,
       0,
       "selected loader-preferred GPU 'llvmpipe' (environment override)"},
      {"override skips unusable",
       {old_cpu, integrated, discrete},
       "",
       1,
       1,
       "selected loader-preferred GPU 'Lake Integrated' (environment override)"},
      {"override ignored for a named request",
       {cpu, discrete},
       "Nowhere GPU",
       1,
       1,
       "requested GPU 'Nowhere GPU' not found; auto-selected 'Big Discrete'"},
      {"nothing usable", {old_cpu}, "", 0, -1, "no Vulkan device meets minimum requirements"},
      {"named unusable and nothing else",
       {old_cpu},
       "llvmpipe",
       0,
       -1,
       "requested GPU 'llvmpipe' is unusable (Vulkan API 1.0 below minimum 1.1) and no other usable GPU "
       "exists"},
  };
  for (const auto &r : rows) {
    // Labelling writes into the records, so it works on a copy of the constant row. It must come
    // before the choice, since requests such as "Big Discrete (2)" and the messages use labels.
    std::vector<dvh_vk_device_info_t> d = r.devices;
    dvh_vk_gpu_assign_labels(d.data(), static_cast<uint32_t>(d.size()));
    // The old text shows that every outcome, failures included, writes its own message.
    char message[192] = "stale";
    // The empty row passes a null array with count 0, which must give -1 and a message.
    EXPECT_EQ(dvh_vk_gpu_select(d.empty() ? nullptr : d.data(), static_cast<uint32_t>(d.size()), r.request,
                                r.env, message, sizeof message),
              r.chosen)
        << r.what;
    EXPECT_STREQ(message, r.message) << r.what;
  }
}

TEST(VkDeviceChoice, EnvironmentOverride) {
  const char *names[] = {"DRI_PRIME", "MESA_VK_DEVICE_SELECT", "VK_LOADER_DEVICE_SELECT",
                         "__NV_PRIME_RENDER_OFFLOAD"};
  // Clears values inherited from the shell; a DRI_PRIME=1 left there would make the rows that
  // expect 0 fail.
  for (const char *n : names) ::unsetenv(n);
  EXPECT_EQ(dvh_vk_environment_override(), 0);
  const struct {
    const char *value;
    int holds;
  } values[] = {{"1", 1}, {"0", 0}, {"off", 0}, {"OFF", 0}, {"False", 0}, {"", 0}, {"pci-0000_01_00_0", 1}};
  for (const char *n : names)
    for (const auto &v : values) {
      ::setenv(n, v.value, 1);
      // One variable is set at a time, so each must trigger the override alone. Empty, "0", "off"
      // and "false" in any case count as not set; other text, such as a PCI address, counts as
      // set.
      EXPECT_EQ(dvh_vk_environment_override(), v.holds) << n << "=" << v.value;
      ::unsetenv(n);
    }
}
