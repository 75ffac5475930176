// smackw32 through its import thunks with guest memory, guest files and the real heap: opening
// by a kernel32 file handle leaves the game's file position alone, opening by name goes through
// the session's drive paths, and a frame is decoded into a guest buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "k32_fixture.h"
#include "smacker_hle.h"

namespace {

constexpr uint32_t kRead = 0x80000000u, kOpenExisting = 3;

class Smackw32Thunks : public k32test::Kernel32Test {
 protected:
  void SetUp() override {
    k32test::Kernel32Test::SetUp();
    std::filesystem::copy_file(std::string(DVH_SMK_FIXTURES) + "/blocks.smk", host("c/intro.smk"));
  }
  uint32_t smack(const char *name, std::initializer_list<uint32_t> args) {
    return callx("smackw32.dll", name, args);
  }
};

TEST_F(Smackw32Thunks, OpeningByHandleKeepsTheGamesFilePosition) {
  const uint32_t handle = k("CreateFileA", {str("C:\\intro.smk"), kRead, 0, 0, kOpenExisting, 0x80, 0});
  ASSERT_NE(handle, 0xFFFFFFFFu);
  const uint32_t record = smack("_SmackOpen@12", {handle, SMK_OPEN_HANDLE, 0});
  ASSERT_NE(record, 0u);
  EXPECT_EQ(memcmp(gm_ptr(record, 4), "SMK2", 4), 0);
  EXPECT_EQ(rd32(record + 12), 7u);
  // The game's next read starts where it was: at the file's first byte.
  const uint32_t buffer = alloc(8), count = alloc(4);
  ASSERT_EQ(k("ReadFile", {handle, buffer, 4, count, 0}), 1u);
  EXPECT_EQ(rd32(count), 4u);
  EXPECT_EQ(memcmp(gm_ptr(buffer, 4), "SMK4", 4), 0);

  // A frame into a guest 8-bit buffer, its rectangle, then the close.
  const uint32_t pixels = alloc(64 * 48);
  EXPECT_EQ(smack("_SmackToBuffer@28", {record, 0, 0, 64, 48, pixels, 0}), 0u);
  EXPECT_EQ(smack("_SmackDoFrame@4", {record}), 0u);
  EXPECT_EQ(smack("_SmackToBufferRect@8", {record, 0}), 1u);
  EXPECT_EQ(rd32(record + SMK_REC_RECT + 8), 64u);
  EXPECT_EQ(rd32(record + SMK_REC_RECT + 12), 48u);
  EXPECT_NE(*static_cast<const uint8_t *>(gm_ptr(pixels, 1)), 0);
  EXPECT_EQ(smack("_SmackClose@4", {record}), 0u);
  EXPECT_EQ(smack("_SmackDoFrame@4", {record}), 0u);  // a closed record answers 0
  EXPECT_EQ(k("CloseHandle", {handle}), 1u);
}

TEST_F(Smackw32Thunks, OpeningByNameGoesThroughTheDrivePaths) {
  const uint32_t record = smack("_SmackOpen@12", {str("c:\\INTRO.SMK"), 0, 0});
  ASSERT_NE(record, 0u);
  EXPECT_EQ(smacker_open_count(), 1u);
  EXPECT_EQ(smack("_SmackClose@4", {record}), 0u);
  EXPECT_EQ(smack("_SmackOpen@12", {str("C:\\missing.smk"), 0, 0}), 0u);
  // A handle that is not a file fails.
  EXPECT_EQ(smack("_SmackOpen@12", {0x1234, SMK_OPEN_HANDLE, 0}), 0u);
  EXPECT_EQ(smacker_open_count(), 0u);
}

}  // namespace
