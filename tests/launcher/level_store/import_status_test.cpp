/*
 * Pins down what an import tells the user: the title of each status number, the status each
 * archive error becomes, the notice built from a status, and the per-mille value of the progress
 * bar. Titles feed the notices, where a failure's title becomes the detail under a general
 * heading.
 */
#include "import_status.h"

#include <gtest/gtest.h>

#include <string>

#include "import_record.h"
#include "import_result.h"

using namespace dvh;

namespace {

TEST(ImportStatus, TitlesAndArchiveErrors) {
  EXPECT_STREQ(ImportStatusTitle(0), "Custom level installed");
  EXPECT_STREQ(ImportStatusTitle(9), "This level is missing required files");
  EXPECT_STREQ(ImportStatusTitle(19),
               "The game cannot open this folder's path. Move it to a shorter, plainer path, or use Import Folder");
  // Just outside 0 to 19 the title is an empty string, not null: EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(ImportStatusTitle(20), "");
  EXPECT_STREQ(ImportStatusTitle(-1), "");
  for (int status = 0; status < 20; ++status) EXPECT_STRNE(ImportStatusTitle(status), "") << status;

  // Errors 4 and 6 share one status, and 0 and 7, either side of the named errors, count as
  // damaged.
  const struct {
    int error;
    ImportStatus status;
  } errors[] = {{1, kImportUnreadable}, {2, kImportUnsupportedArchive}, {3, kImportDamaged}, {4, kImportTooLarge},
                {5, kImportCancelled},  {6, kImportTooLarge},           {0, kImportDamaged}, {7, kImportDamaged}};
  for (const auto &e : errors) EXPECT_EQ(ArchiveErrorStatus(e.error), e.status) << e.error;

  // Status 0 means installed, so a default result must start as a failure.
  EXPECT_EQ(ImportResult().status, kImportUnreadable);
  EXPECT_EQ(ImportRecord().status, kImportUnreadable);
}

// A cancel and an already linked folder are not failures, but an already installed level is.
TEST(ImportStatus, NoticesShowEachFailuresOwnTitle) {
  const struct {
    int status;
    const char *title;
    const char *detail;
    bool failed;
  } cases[] = {
      {0, "Custom level installed", "", false},
      {2, "Import cancelled. Nothing was changed.", "", false},
      {16, "External folder linked", "", false},
      {17, "This folder is already linked", "", false},
      {1, "Could not import this custom level", "This level is already installed", true},
      {9, "Could not import this custom level", "This level is missing required files", true},
      {10, "Could not import this custom level", "This custom level is not fully supported", true},
      {11, "Could not import this custom level", "This level is not supported by this port yet", true},
      {12, "Could not import this custom level", "This level cannot be loaded safely", true},
      {3, "Could not import this custom level", "The files could not be read", true},
  };
  for (const auto &c : cases) {
    const Notice notice = ImportNotice(c.status);
    EXPECT_EQ(notice.title, c.title) << c.status;
    EXPECT_EQ(notice.detail, c.detail) << c.status;
    EXPECT_EQ(notice.failed, c.failed) << c.status;
  }
  EXPECT_EQ(LinkNotice(16).title, "External folder linked");
  EXPECT_FALSE(LinkNotice(16).failed);
  const Notice path = LinkNotice(19);
  EXPECT_EQ(path.title, "Could not link this folder");
  EXPECT_EQ(path.detail, ImportStatusTitle(19));
  EXPECT_TRUE(path.failed);
}

TEST(ImportStatus, ProgressNeverGoesDown) {
  ImportProgress progress;
  // A total of zero must not divide.
  progress.Bytes(10, 0);
  EXPECT_EQ(progress.value, 0);
  progress.Phase("Reading the package...");
  EXPECT_EQ(progress.value, 0);
  progress.Phase("Copying the level files...");
  EXPECT_EQ(progress.value, 50);
  // Copying spans 50 to 900, so one third adds 850 / 3, cut to 283.
  progress.Bytes(1, 3);
  EXPECT_EQ(progress.value, 50 + 283);
  progress.Bytes(7, 5);
  EXPECT_EQ(progress.value, 900) << "done is capped at the total";
  // Neither an earlier phase nor an unknown one moves the bar.
  progress.Phase("Reading the package...");
  progress.Phase("something else");
  EXPECT_EQ(progress.value, 900);
  // Raise stops at 999, short of the full 1000.
  progress.Raise(5000);
  EXPECT_EQ(progress.value, 999);

  ImportProgress checking;
  checking.Phase("Checking the level files...");
  // Half done would give 475 on the copy's scale, below the 900 already reached.
  checking.Bytes(5, 10);
  EXPECT_EQ(checking.value, 900);
}

}  // namespace
