// The loader table and the windowless probe: on the driver the test command pins (lavapipe),
// without a loader, and over the test's own driver for what lavapipe cannot show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "dvh_vk_probe.h"
#include "vk_fake_driver.h"
#include "vk_test_context.h"

namespace {
// make_unique value-initialises the record, so its plain members start at zero and no test sees
// leftovers.
std::unique_ptr<dvh_vk_probe_result_t> fresh() {
  return std::make_unique<dvh_vk_probe_result_t>();
}

// Looks at each byte of the record, so one entry point left behind is enough to fail it.
bool all_zero(const dvh_vk_loader_t &loader) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(&loader);
  for (size_t i = 0; i < sizeof loader; ++i)
    if (bytes[i]) return false;
  return true;
}
}  // namespace

TEST(VkProbe, LavapipeAnswersOkWithOneCpuDevice) {
  ::setenv("DVH_VK_VALIDATION", "1", 1);
  ::unsetenv("DRI_PRIME");
  auto r = fresh();
  // Asks for no particular GPU, which is why the message below speaks of an automatic choice.
  ASSERT_EQ(dvh_vk_probe_headless("", r.get()), 1) << r->message;
  EXPECT_EQ(r->status, uint32_t{DVH_VK_PROBE_OK});
  EXPECT_STREQ(dvh_vk_probe_status_name(r->status), "ok");
  ASSERT_EQ(r->device_count, 1u);
  // An index into the device list; -1 would mean that none was chosen.
  EXPECT_EQ(r->chosen, 0);
  const dvh_vk_device_info_t &d = r->devices[0];
  EXPECT_STREQ(dvh_vk_device_type_str(d.device_type), "cpu");
  EXPECT_TRUE(d.usable) << d.reason;
  EXPECT_EQ(std::string(r->message), std::string("auto-selected cpu GPU '") + d.label + "'");
  // rfind from position 0 tests for a prefix, since the driver adds details after the name.
  EXPECT_EQ(std::string(d.name).rfind("llvmpipe", 0), 0u) << d.name;
  // The label is the bare name as long as no other device shares it.
  EXPECT_STREQ(d.label, d.name);
  EXPECT_GE(d.api_version, uint32_t{VK_API_VERSION_1_1});
  EXPECT_STREQ(d.driver_name, "llvmpipe");
  EXPECT_EQ(d.present_family, -1) << "inspected without a surface";
  EXPECT_EQ(d.graphics_family, 0);
  // The counts are bit flags, and 5 is 1 | 4: both colour and depth must support a count for it to
  // remain in the mask.
  EXPECT_EQ(d.colour_sample_counts & d.depth_sample_counts, 5u) << "lavapipe offers 1 and 4 samples";
  // A request that is not offered falls to the next lower count in both masks: 8 becomes 4, and 2
  // becomes 1 because 2 itself is missing.
  EXPECT_EQ(dvh_vk_clamp_msaa(8, d.colour_sample_counts, d.depth_sample_counts), 4u);
  EXPECT_EQ(dvh_vk_clamp_msaa(2, d.colour_sample_counts, d.depth_sample_counts), 1u);
  // 0 is VK_FORMAT_UNDEFINED, so this says that some depth format was found.
  EXPECT_NE(d.depth_format, 0u);
  printf("probe: %s: %s, %s, id %s, driver %s %s, %llu MiB\n", dvh_vk_probe_status_name(r->status),
         r->message, d.label, d.id_text, d.driver_name, d.driver_version_text,
         static_cast<unsigned long long>(d.device_local_bytes >> 20));
}

TEST(VkProbe, MissingLoaderGivesStatusLoader) {
  // Both names must fail to open, or the probe would fall back to the second one and succeed.
  dvh_vk_loader_set_library_names("libdvh-no-such-vulkan.so.1", "libdvh-no-such-vulkan.so");
  auto r = fresh();
  EXPECT_EQ(dvh_vk_probe_headless("", r.get()), 0);
  // The names outlast the call. Null puts the defaults back, without which the later tests would
  // find no loader either.
  dvh_vk_loader_set_library_names(nullptr, nullptr);
  EXPECT_EQ(r->status, uint32_t{DVH_VK_PROBE_LOADER});
  EXPECT_STREQ(dvh_vk_probe_status_name(r->status), "loader");
  EXPECT_EQ(std::string(r->message).rfind("Vulkan loader library not found (", 0), 0u) << r->message;
  EXPECT_NE(std::string(r->message).find("libdvh-no-such-vulkan.so"), std::string::npos) << r->message;
  // A probe that stops this early still leaves a definite answer, with no device chosen and
  // nothing usable.
  EXPECT_EQ(r->chosen, -1);
  EXPECT_EQ(r->usable, 0);
}

TEST(VkProbe, OnlyTheUnversionedLibraryStillOpens) {
  // The first name cannot be opened and the second is the real library, so success proves that the
  // second is tried.
  dvh_vk_loader_set_library_names("libdvh-no-such-vulkan.so.1", "libvulkan.so.1");
  // Passed in uninitialised, so opening has to set every member that is read afterwards.
  dvh_vk_loader_t loader;
  char error[256] = "";
  EXPECT_EQ(dvh_vk_loader_open(&loader, 0, error, sizeof error), 1) << error;
  // Resetting the names does not affect the library that is already open.
  dvh_vk_loader_set_library_names(nullptr, nullptr);
  EXPECT_TRUE(loader.loaded);
  EXPECT_NE(loader.library, nullptr);
  EXPECT_NE(loader.vkCreateInstance, nullptr);
  dvh_vk_loader_close(&loader);
  // Closing clears the whole record, which is what lets the second close find nothing to release.
  EXPECT_TRUE(all_zero(loader));
  dvh_vk_loader_close(&loader);  // a second close does nothing harmful
  dvh_vk_loader_close(nullptr);
  EXPECT_EQ(dvh_vk_loader_open(nullptr, 0, error, sizeof error), 0);
}

TEST(VkProbe, ApiOneZeroDeviceIsNotUsable) {
  fake_vk::Driver driver;
  driver.api_version = VK_API_VERSION_1_0;
  // The settings are made before the table is bound; from then on the driver's state is read from
  // g_driver, not from the local object.
  dvh_vk_loader_t loader = fake_vk::bound_loader(driver);
  auto r = fresh();
  EXPECT_EQ(dvh_vk_probe_loader(&loader, "", r.get()), 0);
  // The probe takes over the table and leaves the caller's record empty, so there is nothing here
  // to close.
  EXPECT_TRUE(all_zero(loader)) << "the table moved into the probe";
  EXPECT_EQ(r->status, uint32_t{DVH_VK_PROBE_NO_USABLE_DEVICE});
  EXPECT_STREQ(dvh_vk_probe_status_name(r->status), "no_usable_device");
  EXPECT_STREQ(r->message, "no Vulkan device meets minimum requirements");
  // An unusable device is still listed with its reason, which sets this result apart from finding
  // no device at all.
  ASSERT_EQ(r->device_count, 1u);
  EXPECT_STREQ(r->devices[0].reason, "Vulkan API 1.0 below minimum 1.1");
  EXPECT_EQ(r->chosen, -1);
  // The instance must go on the failing path too, not just after a successful probe.
  EXPECT_EQ(fake_vk::g_driver.instances, 0) << "the probe destroys its instance";
}

// The result holds at most 16 devices. With 17 the list is cut, the probe still succeeds, and the
// last device is not even inspected.
TEST(VkProbe, DeviceCountsOverTheFakeDriver) {
  const struct {
    uint32_t devices;
    uint32_t status, listed;
    const char *message;
  } rows[] = {
      {0, DVH_VK_PROBE_NO_DEVICE, 0, "no Vulkan physical devices found"},
      {1, DVH_VK_PROBE_OK, 1, "auto-selected cpu GPU 'fakepipe'"},
      {17, DVH_VK_PROBE_OK, 16, "auto-selected cpu GPU 'fakepipe'"},
  };
  for (const auto &row : rows) {
    fake_vk::Driver driver;
    driver.device_count = row.devices;
    dvh_vk_loader_t loader = fake_vk::bound_loader(driver);
    auto r = fresh();
    // The return value is left aside because the rows differ in outcome; the status carries it.
    dvh_vk_probe_loader(&loader, "", r.get());
    EXPECT_EQ(r->status, row.status) << row.devices;
    EXPECT_EQ(r->device_count, row.listed) << row.devices;
    EXPECT_STREQ(r->message, row.message) << row.devices;
    EXPECT_EQ(fake_vk::g_driver.properties_asked.size(), row.listed)
        << "devices inspected of " << row.devices;
    // Handles count from 0, so 16 is the seventeenth device, the first beyond the list.
    EXPECT_EQ(
        fake_vk::g_driver.properties_asked.count(reinterpret_cast<uintptr_t>(fake_vk::device_handle(16))),
        0u);
    if (row.listed > 1) {
      // Devices of the same name are told apart by their place in the list counted from 1, so
      // index 15 reads 16. The first keeps the bare name, as the message of that row shows.
      EXPECT_STREQ(r->devices[15].label, "fakepipe (16)");
    }
  }
}

TEST(VkProbe, LoaderStagesOverTheFakeDriver) {
  // A loader of Vulkan 1.0 lacks vkEnumerateInstanceVersion and still binds.
  fake_vk::Driver old;
  old.enumerate_version = false;
  dvh_vk_loader_t loader = fake_vk::bound_loader(old);
  EXPECT_EQ(loader.loaded, 1);
  EXPECT_EQ(loader.vkEnumerateInstanceVersion, nullptr);
  auto r = fresh();
  // The probe empties the table again, so the record is free for the bind below.
  EXPECT_EQ(dvh_vk_probe_loader(&loader, "", r.get()), 1) << r->message;

  // No vkCreateInstance: the bind fails and empties the record.
  fake_vk::Driver broken;
  broken.create_instance = false;
  // Set directly, because the bind itself is what is checked next and it is expected to fail.
  fake_vk::g_driver = broken;
  char error[256] = "";
  EXPECT_EQ(dvh_vk_loader_bind(&loader, &fake_vk::GetInstanceProcAddr, error, sizeof error), 0);
  EXPECT_STREQ(error, "Vulkan loader missing vkCreateInstance / vkEnumerateInstanceExtensionProperties");
  // A failed bind may not leave a half-filled table that later calls could take for a loaded one.
  EXPECT_TRUE(all_zero(loader));

  // The instance stage needs a loaded record and an instance; surface and debug entry points
  // are optional.
  loader = fake_vk::bound_loader();
  // The record is loaded here, so the null instance alone causes the refusal.
  EXPECT_EQ(dvh_vk_loader_load_instance(&loader, VK_NULL_HANDLE, error, sizeof error), 0);
  EXPECT_STREQ(error, "invalid Vulkan loader or instance");
  // Any non-null handle will do, since the test's own driver answers the lookups.
  EXPECT_EQ(dvh_vk_loader_load_instance(&loader, reinterpret_cast<VkInstance>(uintptr_t{0xA000}), error,
                                        sizeof error),
            1)
      << error;
  // Optional entry points that are not found stay null, and callers have to test them before use.
  EXPECT_EQ(loader.vkCreateDebugUtilsMessengerEXT, nullptr);
  EXPECT_EQ(loader.vkGetPhysicalDeviceSurfaceSupportKHR, nullptr);
  EXPECT_EQ(dvh_vk_loader_load_device(&loader, VK_NULL_HANDLE, error, sizeof error), 0);
  EXPECT_STREQ(error, "invalid Vulkan loader or device");
  // The device stage is stricter: its core entry points are required, so the same kind of made-up
  // handle ends in an error.
  EXPECT_EQ(
      dvh_vk_loader_load_device(&loader, reinterpret_cast<VkDevice>(uintptr_t{0xB000}), error, sizeof error),
      0);
  EXPECT_STREQ(error, "Vulkan device missing core entry points");
  dvh_vk_loader_close(&loader);
}

TEST(VkProbe, StatusNames) {
  const char *names[] = {"not_run",     "ok",        "loader",           "instance", "entry_points",
                         "enumeration", "no_device", "no_usable_device", "not_run"};
  // Values 0 to 7 are the statuses. 8 is the first past the end and must read like 0 instead of
  // indexing beyond the names.
  for (uint32_t s = 0; s < 9; ++s) EXPECT_STREQ(dvh_vk_probe_status_name(s), names[s]) << s;
}

TEST(VkProbe, StartupSummaryOnLavapipe) {
  VkTestContext context;
  ASSERT_TRUE(context.made());
  char text[384] = "";
  dvh_vk_format_startup_summary(context.get(), VK_PRESENT_MODE_FIFO_KHR, VK_FORMAT_R8G8B8A8_UNORM, 1280, 960,
                                4, 16.0f, text, sizeof text);
  const dvh_vk_device_info_t &d = context->device_info;
  // Built from the context's own device record, so the test holds for any version of the driver.
  // The buffer is larger than the 384 bytes of the summary, so a summary cut short would not
  // match.
  char expected[1024];
  snprintf(expected, sizeof expected,
           "Vulkan %u.%u.%u | GPU: %s (cpu, id=%s) | driver: llvmpipe %s | VRAM: %u MiB | present: FIFO "
           "(R8G8B8A8_UNORM) | internal: 1280x960 | MSAA: 4x | aniso: 16x",
           VK_API_VERSION_MAJOR(d.api_version), VK_API_VERSION_MINOR(d.api_version),
           VK_API_VERSION_PATCH(d.api_version), d.label, d.id_text, d.driver_version_text,
           static_cast<unsigned>(d.device_local_bytes >> 20));
  EXPECT_STREQ(text, expected);
  printf("summary: %s\n", text);

  // Without a driver name the word "driver" stands in, with nothing after it; unknown modes
  // and formats read OTHER.
  dvh_vk_context_t unnamed{};
  snprintf(unnamed.device_info.label, sizeof unnamed.device_info.label, "Card");
  snprintf(unnamed.device_info.driver_version_text, sizeof unnamed.device_info.driver_version_text, "1.2.3");
  // 2 is VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU.
  unnamed.device_info.device_type = 2;
  unnamed.device_info.api_version = VK_MAKE_API_VERSION(0, 1, 2, 3);
  // The odd 12345 bytes vanish when the size is shifted down to MiB, leaving exactly 3072.
  unnamed.device_info.device_local_bytes = (uint64_t{3} << 30) + 12345;
  // Present mode 9 has no name here and reads OTHER, while 44 is VK_FORMAT_B8G8R8A8_UNORM and is
  // named.
  dvh_vk_format_startup_summary(&unnamed, 9, 44, 640, 480, 1, 1.0f, text, sizeof text);
  EXPECT_STREQ(
      text,
      "Vulkan 1.2.3 | GPU: Card (discrete, id=) | driver: driver1.2.3 | VRAM: 3072 MiB | present: OTHER "
      "(B8G8R8A8_UNORM) | internal: 640x480 | MSAA: 1x | aniso: 1x");
  // A marker: a null context must leave the caller's text untouched, not even emptied.
  text[0] = 'x';
  dvh_vk_format_startup_summary(nullptr, 0, 0, 0, 0, 0, 0, text, sizeof text);
  EXPECT_EQ(text[0], 'x');
}

TEST(VkProbe, ValidationLayerCountsAnError) {
  // The harness that fails every context test on a validation error must see one: a buffer of
  // size 0 breaks a valid-usage rule.
  ::setenv("DVH_VK_VALIDATION", "1", 1);
  auto context = std::make_unique<dvh_vk_context_t>();
  dvh_vk_context_options_t options{};
  ASSERT_EQ(dvh_vk_context_init(context.get(), &options), 1) << context->last_error;
  ASSERT_TRUE(context->validation_layer);
  ASSERT_NE(context->messenger, VK_NULL_HANDLE);
  // Only the structure type is given; the rest, the size included, is zero.
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  // The driver may accept or refuse such a buffer, so neither is asserted. One that was made is
  // destroyed before the device goes.
  if (context->vk.vkCreateBuffer(context->device, &info, nullptr, &buffer) == VK_SUCCESS && buffer)
    context->vk.vkDestroyBuffer(context->device, buffer, nullptr);
  // At least one, since a single bad call may raise several messages.
  EXPECT_GE(context->validation_errors, 1u);
  dvh_vk_context_shutdown(context.get());

  // Switched off: no layer, no debug utils, no messenger, object names do nothing.
  ::setenv("DVH_VK_VALIDATION", "off", 1);
  // The same record is used again after its shutdown, so shutting down has to leave it fit for
  // another start. The variable is set first because the layer is chosen during this call.
  ASSERT_EQ(dvh_vk_context_init(context.get(), &options), 1) << context->last_error;
  EXPECT_FALSE(context->validation_layer);
  EXPECT_FALSE(context->debug_utils);
  EXPECT_EQ(context->messenger, VK_NULL_HANDLE);
  // Without debug utils there is no function to name objects with, and the call has to return
  // without using one.
  dvh_vk_set_object_name(context.get(), VK_OBJECT_TYPE_DEVICE, reinterpret_cast<uint64_t>(context->device),
                         "x");
  dvh_vk_context_shutdown(context.get());
  EXPECT_EQ(context->initialised, 0);
  ::setenv("DVH_VK_VALIDATION", "1", 1);
}
