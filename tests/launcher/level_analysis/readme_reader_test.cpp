/*
 * Feeds short readme texts to ReadReadme and checks the notes it returns: how strongly CE or KRV
 * is needed and in which sentence, whether restarting is ruled out, which settings files are
 * named, and which files go where. The package's files and folders are passed along because a name
 * in the text only becomes a rule or a settings file when the package can resolve it. The last
 * argument is the readme's own name, used in citations.
 */
#include "readme_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dvh;

namespace {

const std::vector<std::string> kNoFiles;

// Flattens the rules into one string, so a single comparison covers their number, order and
// fields. "4:map.bmp:;" is target 4 with a file, an empty folder and neither flag.
std::string Rules(const ReadmeNotes &notes) {
  std::string out;
  for (const ReadmeRule &r : notes.rules) {
    out += std::to_string(r.target) + ":" + r.file + ":" + r.folder + (r.whole ? ":whole" : "") +
           (r.optional ? ":optional" : "") + ";";
  }
  return out;
}

TEST(ReadmeReader, Needs) {
  const struct {
    const char *text;
    Need ce, krv;
  } cases[] = {
      {"This level requires CE.", kNeedNone, kNeedNone},
      {"Requires the CE patch.", kNeedRequired, kNeedNone},
      {"Works without the CE patch.", kNeedMentioned, kNeedNone},
      {"It will only run with the CE version", kNeedRequired, kNeedNone},
      {"It will only runs with the CE version", kNeedMentioned, kNeedNone},
      {"Made for DravCE", kNeedMentioned, kNeedNone},
      {"Tested with Dravenholt CE", kNeedRecommended, kNeedNone},
      {"CE", kNeedNone, kNeedNone},
      {"The ce version is optional", kNeedNone, kNeedNone},
      {"Install the \xE2\x80\x9C" "CE\xE2\x80\x9D package first.", kNeedMentioned, kNeedNone},
      {"KRV is recommended. KRV is required. KRV is optional.", kNeedNone, kNeedRequired},
      {"KRV is not required", kNeedNone, kNeedOptional},
  };
  // Small changes of wording matter: CE by itself gives no need, "Requires the CE patch" gives a
  // required one, and "only runs" is weaker than "only run". When several sentences speak of KRV
  // the strongest wins, here the second of three, so neither the first nor the last simply
  // decides.
  for (const auto &c : cases) {
    const ReadmeNotes notes = ReadReadme(c.text, kNoFiles, kNoFiles, "readme.txt");
    EXPECT_EQ(notes.ce_need, c.ce) << c.text;
    EXPECT_EQ(notes.krv_need, c.krv) << c.text;
  }
  const ReadmeNotes krv = ReadReadme("KRV is recommended. KRV is required. KRV is optional.", kNoFiles, kNoFiles,
                                     "docs/readme.txt");
  // The citation names the sentence that set the need, not the first one that mentions KRV. With
  // an empty readme name the prefix and its comma are left out, as the next check shows.
  EXPECT_EQ(krv.krv_cite, "docs/readme.txt, sentence 2");
  EXPECT_EQ(ReadReadme("KRV is recommended.", kNoFiles, kNoFiles, "").krv_cite, "sentence 1");
}

TEST(ReadmeReader, SentencesRestartAndIniNames) {
  // Being unable to restart has to be stated; the word "restart" in ordinary advice is not enough.
  EXPECT_TRUE(ReadReadme("The level cannot be restarted", kNoFiles, kNoFiles, "r").no_restart);
  EXPECT_FALSE(ReadReadme("Restart the level when you die", kNoFiles, kNoFiles, "r").no_restart);

  // 81 words without an end: the 81st opens sentence 2, where KRV stands.
  std::string long_text;
  for (int i = 0; i < 80; ++i) long_text += "word ";
  long_text += "KRV is recommended";
  EXPECT_EQ(ReadReadme(long_text, kNoFiles, kNoFiles, "r").krv_cite, "r, sentence 2");
  EXPECT_EQ(ReadReadme("KRV\n\nis fine", kNoFiles, kNoFiles, "r").krv_cite, "r, sentence 1");
  EXPECT_EQ(ReadReadme("One ... KRV", kNoFiles, kNoFiles, "r").krv_cite, "r, sentence 2")
      << "a word of full stops adds no token but ends the sentence";
  // A line holding only a space ends a sentence just as an empty line does, which makes KRV the
  // third.
  EXPECT_EQ(ReadReadme("One\n\nTwo\n \nKRV", kNoFiles, kNoFiles, "r").krv_cite, "r, sentence 3");

  const std::vector<std::string> files = {"pack/Dravenholt.MyLevel.ini", "pack/dravenholt.ini", "a/dravenholt.two.ini",
                                          "b/dravenholt.two.ini"};
  const ReadmeNotes notes = ReadReadme(
      "Read dravenholt.mylevel.ini first, then dravenholt.ini and dravenholt.two.ini.", files, kNoFiles, "r");
  // The match ignores case and returns the package's own spelling with its folder. Plain
  // dravenholt.ini is not listed, and dravenholt.two.ini is dropped because two folders hold one.
  EXPECT_EQ(notes.ini_files, (std::vector<std::string>{"pack/Dravenholt.MyLevel.ini"}));
}

TEST(ReadmeReader, InstallRules) {
  const std::vector<std::string> one_level = {"level.scn", "map.bmp", "pack/mylevel.ini", "sky.tga"};
  // The same file name in two folders, so an instruction that gives just the name can't be
  // resolved.
  const std::vector<std::string> two_levels = {"a/level.scn", "b/level.scn"};
  // Two folders are called MyLevel, but only the one under x has an fm.ini, and that is the one
  // the rule is expected to pick.
  const std::vector<std::string> mods_files = {"x/MyLevel/fm.ini", "x/MyLevel/a.scn", "y/MyLevel/a.scn"};
  const std::vector<std::string> mods_folders = {"x", "x/MyLevel", "y", "y/MyLevel"};
  const std::vector<std::string> stuff_folders = {"Stuff", "Stuff/MyLevel"};
  const struct {
    const char *text;
    const std::vector<std::string> &files;
    const std::vector<std::string> &folders;
    const char *rules;
    // Holds names that the text mentions but the package lacks, whereas `not_followed` marks an
    // instruction that was understood but can't be carried out, such as an ambiguous name or a
    // file type that doesn't suit the target. The ambiguous case marked "optional" is not reported
    // at all.
    std::vector<std::string> absent;
    bool not_followed;
  } cases[] = {
      {"Extract all files into your Dravenholt data folder.", kNoFiles, kNoFiles, "0:::whole;", {}, false},
      {"Copy level.scn into the data folder", one_level, kNoFiles, "0:level.scn:;", {}, false},
      {"Copy level.scn into the data folder", kNoFiles, kNoFiles, "", {"level.scn"}, false},
      {"Copy level.scn into the data folder", two_levels, kNoFiles, "", {}, true},
      {"Copy level.scn into the data folder, optional", two_levels, kNoFiles, "", {}, false},
      {"Copy map.bmp to data/maps", one_level, kNoFiles, "4:map.bmp:;", {}, false},
      {"Copy level.scn to data/maps", one_level, kNoFiles, "", {}, true},
      {"Copy sky.tga to data/anim", one_level, kNoFiles, "", {}, true},
      {"Put mylevel.ini in the data folder", one_level, kNoFiles, "", {}, false},
      {"Put mylevel.ini in the data folder", kNoFiles, kNoFiles, "", {"mylevel.ini"}, false},
      {"Put it in data", one_level, kNoFiles, "", {}, false},
      {"Put the MyLevel folder into the mods folder", mods_files, mods_folders, "5::x/MyLevel;", {}, false},
      {"Put the MyLevel folder into the anim folder if you like", mods_files, stuff_folders, "", {}, true},
      {"Unzip into the Dravenholt directory", kNoFiles, kNoFiles, "", {}, false},
      {"1.extract level.scn to the data folder", one_level, kNoFiles, "0:level.scn:;", {}, false},
      {"Copy level.scn a b c d e f g h i j k l m n o p q r s t to the data folder", one_level, kNoFiles, "", {}, false},
      {"Copy level.scn to a b c d e f g h data folder", one_level, kNoFiles, "", {}, false},
      {"Copy level.scn to a b c d e f g data folder", one_level, kNoFiles, "0:level.scn:;", {}, false},
      {"Copy level.scn, then move sky.tga into data/texhw", one_level, kNoFiles, "3:sky.tga:;", {}, false},
  };
  // The lettered texts test distance: seven words between "to" and "data folder" still make a
  // rule, eight do not, and neither do twenty between the file name and "to". The case starting
  // "1.extract" shows that a list number stuck to the verb does no harm.
  for (const auto &c : cases) {
    const ReadmeNotes notes = ReadReadme(c.text, c.files, c.folders, "r");
    EXPECT_EQ(Rules(notes), c.rules) << c.text;
    EXPECT_EQ(notes.absent, c.absent) << c.text;
    // Checks only whether something was reported, so the wording of the report can change freely.
    EXPECT_EQ(!notes.not_followed.empty(), c.not_followed) << c.text;
  }
}

}  // namespace
