// smackw32's rows and the host's file source.
#include "smackw32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "dvh_temp_folder.h"
#include "hle_rows.h"

namespace {

// Names and argument counts are looked up by row index, so the table must keep the same order as
// the export list. The callee pops its arguments, so a wrong count would leave the guest's stack
// unbalanced.
TEST(Smackw32Rows, FourteenRowsInThePlayersOrder) {
  uint32_t count = 0;
  const hle_entry_t *rows = hle_smack_table(&count);
  ASSERT_EQ(count, uint32_t(SMK_EXPORTS));
  for (uint32_t i = 0; i < count; i++) {
    EXPECT_STREQ(rows[i].dll, "smackw32.dll");
    EXPECT_STREQ(rows[i].name, smacker_export_name(i)) << i;
    EXPECT_EQ(rows[i].argc, smacker_export_words(i)) << rows[i].name;
    EXPECT_EQ(rows[i].conv, uint32_t(HLE_CALLEE_POPS)) << rows[i].name;
    EXPECT_NE(rows[i].fn, nullptr) << rows[i].name;
  }
}

TEST(Smackw32Source, ReadsByPositionAndLeavesTheGamesDescriptorAlone) {
  TempFolder dir;
  const std::string path = dir.path() + "/video.smk";
  {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Each byte holds its own position, so a value read back tells where it came from.
    for (int i = 0; i < 200; i++) fputc(i, f);
    fclose(f);
  }
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Position 17 is the marker: neither the source's reads nor its close may move it.
  ASSERT_EQ(lseek(fd, 17, SEEK_SET), 17);
  smk_source_t s{};
  ASSERT_EQ(smk_fd_source(fd, 0, &s), 1);
  EXPECT_EQ(s.size, 200u);
  uint8_t buf[16];
  // Ten bytes remain after position 190, so the read is short; at the end of the file it gives 0.
  EXPECT_EQ(s.read(s.handle, 190, buf, 16), 10u);
  EXPECT_EQ(buf[0], 190);
  EXPECT_EQ(s.read(s.handle, 200, buf, 16), 0u);
  smk_fd_source_close(&s);
  // The game's next read continues where it was, and the descriptor is still its own.
  uint8_t next = 0;
  ASSERT_EQ(read(fd, &next, 1), 1);
  EXPECT_EQ(next, 17);
  close(fd);
  // A folder is not a file.
  const int dfd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(smk_fd_source(dfd, 0, &s), 0);
  close(dfd);
}

}  // namespace
