// The pipeline-cache file: written at shutdown, read at creation, a file that does not match
// ignored and replaced, and written only through a fresh temporary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "vk_internal.h"
#include "vk_test_context.h"

namespace {
std::vector<uint8_t> read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Makes a context over `path` and tears it down, which writes the file.
void run_context(const std::string &path) {
  VkTestContext context(nullptr, path.c_str());
  ASSERT_TRUE(context.made());
  ASSERT_NE(context->pipeline_cache, VK_NULL_HANDLE);
}

size_t entries(const std::string &folder) {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator(folder)) n += !e.path().empty();
  return n;
}

// The 36-byte header a device writes, read back from a file the context wrote.
std::vector<uint8_t> written(const TempFolder &folder) {
  const std::string path = folder / "sub/vulkan_pipeline.cache";
  run_context(path);
  return read_all(path);
}
}  // namespace

TEST(VkPipelineCache, WrittenAtShutdownWithTheDeviceHeader) {
  TempFolder folder("dvh-vk-cache");
  const std::vector<uint8_t> file = written(folder);
  ASSERT_GT(file.size(), 36u) << "the folder is made and the file written";
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "DVVK");
  EXPECT_EQ(get32(file, 4), 1u);
  EXPECT_EQ(get32(file, 32), file.size() - 36);
  EXPECT_EQ(entries(folder / "sub"), 1u) << "no temporary left behind";
  // Read back at the next creation: the same device writes the same header again.
  const std::vector<uint8_t> again = written(folder);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + 32),
            std::vector<uint8_t>(file.begin(), file.begin() + 32));
}

TEST(VkPipelineCache, DamagedOrForeignFilesAreIgnoredAndReplaced) {
  TempFolder folder("dvh-vk-cache");
  const std::vector<uint8_t> good = written(folder);
  ASSERT_GT(good.size(), 36u);
  const struct {
    const char *what;
    void (*spoil)(std::vector<uint8_t> &);
  } rows[] = {
      {"magic", [](std::vector<uint8_t> &b) { b[0] = 'X'; }},
      {"version", [](std::vector<uint8_t> &b) { put32(b, 4, 2); }},
      {"vendor", [](std::vector<uint8_t> &b) { put32(b, 8, get32(b, 8) ^ 1); }},
      {"another GPU", [](std::vector<uint8_t> &b) { put32(b, 12, get32(b, 12) + 1); }},
      {"cache UUID", [](std::vector<uint8_t> &b) { b[20] ^= 0xFF; }},
      {"size 0", [](std::vector<uint8_t> &b) { put32(b, 32, 0); }},
      {"size above 64 MiB", [](std::vector<uint8_t> &b) { put32(b, 32, (64u << 20) + 1); }},
      {"size 10 with 5 bytes",
       [](std::vector<uint8_t> &b) {
         put32(b, 32, 10);
         b.resize(41);
       }},
      {"short header", [](std::vector<uint8_t> &b) { b.resize(20); }},
      {"garbage data",
       [](std::vector<uint8_t> &b) {
         for (size_t i = 36; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
       }},
  };
  const std::string path = folder / "sub/vulkan_pipeline.cache";
  VkPhysicalDeviceProperties properties{};
  {
    VkTestContext context;
    ASSERT_TRUE(context.made());
    properties = context->properties;
  }
  write_all(path, good);
  EXPECT_EQ(dvh_vk::read_pipeline_cache(path.c_str(), properties),
            std::vector<uint8_t>(good.begin() + 36, good.end()))
      << "a file of this device is read whole";
  for (const auto &r : rows) {
    std::vector<uint8_t> bad = good;
    r.spoil(bad);
    write_all(path, bad);
    const std::vector<uint8_t> read = dvh_vk::read_pipeline_cache(path.c_str(), properties);
    if (std::string(r.what) == "garbage data")
      EXPECT_EQ(read.size(), good.size() - 36) << "the header matches; the driver judges the data";
    else
      EXPECT_TRUE(read.empty()) << r.what;
    run_context(path);
    const std::vector<uint8_t> now = read_all(path);
    ASSERT_GT(now.size(), 36u) << r.what;
    EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.begin() + 32),
              std::vector<uint8_t>(good.begin(), good.begin() + 32))
        << r.what << ": replaced by a file of this device";
    EXPECT_EQ(get32(now, 32), now.size() - 36) << r.what;
  }
}

// A named pipe in the cache's place is no cache, read at once rather than waited on; the device
// comes up and writes its cache over it.
TEST(VkPipelineCache, ANamedPipeInItsPlaceIsNoCache) {
  TempFolder folder("dvh-vk-cache");
  const std::string path = folder / "vulkan_pipeline.cache";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  VkPhysicalDeviceProperties properties{};
  ::alarm(20);  // a wait on the pipe ends the program instead of holding up the suite
  EXPECT_TRUE(dvh_vk::read_pipeline_cache(path.c_str(), properties).empty());
  run_context(path);
  ::alarm(0);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_GT(read_all(path).size(), 36u);
}

TEST(VkPipelineCache, NeverFollowsALinkAtTheOldTemporaryName) {
  TempFolder folder("dvh-vk-cache");
  const std::string path = folder / "vulkan_pipeline.cache";
  const std::string victim = folder / "victim";
  folder.write("victim", "keep me");
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  run_context(path);
  EXPECT_EQ(folder.read("victim"), "keep me");
  EXPECT_GT(read_all(path).size(), 36u);
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(VkPipelineCache, AFailedWriteLeavesTheOldFile) {
  TempFolder folder("dvh-vk-cache");
  const std::string path = folder / "vulkan_pipeline.cache";
  folder.write("vulkan_pipeline.cache", "the previous cache");
  // A context whose cache hands out 4 KiB of data; the child may write at most 100 bytes per
  // file, so the write comes up short.
  static std::vector<uint8_t> data(4096, 0x42);
  dvh_vk_context_t context{};
  context.initialised = 1;
  std::snprintf(context.pipeline_cache_path, sizeof context.pipeline_cache_path, "%s", path.c_str());
  context.pipeline_cache = reinterpret_cast<VkPipelineCache>(uintptr_t{0xCA});
  context.vk.vkGetPipelineCacheData = [](VkDevice, VkPipelineCache, size_t *size, void *out) {
    if (out) std::memcpy(out, data.data(), *size < data.size() ? *size : data.size());
    *size = data.size();
    return VK_SUCCESS;
  };
  // The child's log lines go to the parent through a pipe.
  int lines[2];
  ASSERT_EQ(::pipe(lines), 0);
  context.log = [](const char *line, void *user) {
    const int fd = int(reinterpret_cast<intptr_t>(user));
    (void)!::write(fd, line, std::strlen(line));
    (void)!::write(fd, "\n", 1);
  };
  context.log_user = reinterpret_cast<void *>(intptr_t{lines[1]});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(lines[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      100, 100
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    dvh_vk_context_save_pipeline_cache(&context);
    ::_exit(0);
  }
  ::close(lines[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(lines[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  ::close(lines[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(said, "pipeline cache: " + path + " could not be written (File too large); the previous file stays\n");
  EXPECT_EQ(folder.read("vulkan_pipeline.cache"), "the previous cache");
  EXPECT_EQ(entries(folder.path()), 1u) << "the temporary is removed";
  // Without the limit the same context writes the file, and says nothing.
  context.log = nullptr;
  dvh_vk_context_save_pipeline_cache(&context);
  const std::vector<uint8_t> file = read_all(path);
  ASSERT_EQ(file.size(), 36u + 4096u);
  EXPECT_EQ(get32(file, 32), 4096u);
  EXPECT_EQ(file[36], 0x42);
}
