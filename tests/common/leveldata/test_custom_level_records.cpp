/*
 * Checks how read_map, read_link and host_path fill and use a custom level record, by writing
 * small text records into temporary folders and comparing the outcome. Package builds the folder
 * and the record a case works on, and its read and link methods write a file and parse it at once.
 * For the directive table, summary flattens the record into one line of text, so a row can state
 * the whole expected result, dropped lines included. The link tests look at the return value, the
 * scope count and the data root, then at which of two folders host_path picks.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dvh_custom_level_internal.h"
#include "dvh_temp_folder.h"

namespace {

using namespace dvh_custom_level_internal;

// A record over a package folder in a temporary folder, with the given sorted file list and one
// scene entry per ".scn" file; the record's owned blocks are freed with it.
struct Package {
  TempFolder folder{"dvh-custom-level"};
  std::vector<std::string> file_names;
  // Raw pointers into the strings of file_names; level->files in turn points into this vector.
  // Neither vector may grow or be reassigned after the constructor, or the record would hold stale
  // pointers.
  std::vector<char *> file_ptrs;
  std::unique_ptr<dvh_custom_level_t> level = std::make_unique<dvh_custom_level_t>();

  explicit Package(std::vector<std::string> files = {}) : file_names(std::move(files)) {
    *level = {};
    // Both roots start as the temporary folder, so a test can tell from data_root whether a link
    // record has moved it.
    snprintf(level->package_dir, sizeof level->package_dir, "%s", folder.path().c_str());
    snprintf(level->data_root, sizeof level->data_root, "%s", folder.path().c_str());
    for (std::string &name : file_names) {
      file_ptrs.push_back(name.data());
      // The length test keeps size() - 4 from wrapping on short names, and also leaves out a file
      // called just ".scn".
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".scn") == 0) {
        dvh_custom_level_scene_t &scene = level->scenes[level->scene_count++];
        scene.path = name.c_str();
        // -1 stands for no compat value; summary counts 0 and above as recorded.
        scene.compat = -1;
      }
    }
    level->files = file_ptrs.data();
    level->file_count = static_cast<int>(file_ptrs.size());
  }
  ~Package() {
    free(level->link_text);
    free(level->map_text);
    free(level->map_entries);
  }
  void read(const std::string &map) {
    folder.write("runtime.map", map);
    read_map(level.get());
  }
  int link(const std::string &record) {
    folder.write("external.link", record);
    return read_link(level.get());
  }
};

// A null text becomes "*", so a sound without a scene prints the way its map line spells it: "kva+
// stream|*|s/boom.wav" comes back as "kva:0,0,*,s/boom.wav". A stored "*" would look the same
// here.
std::string show(const char *text) {
  return text ? text : "*";
}

// What a map put into the record, one item per entry, in record order.
std::string summary(const dvh_custom_level_t &l) {
  std::string s;
  char caps[32];
  // Both masks print as hex without a prefix. With eight digits each the text is 5 + 8 + 9 + 8 =
  // 30 characters, so it fits in caps with its zero.
  snprintf(caps, sizeof caps, "caps=%x actions=%x", l.package_caps, l.actions);
  s += caps;
  for (int i = 0; i < l.map_entry_count; ++i)
    s += std::string(" file:") + l.map_entries[i].target + "=" + l.map_entries[i].source;
  for (int i = 0; i < l.sound_count; ++i)
    s += " kva:" + std::to_string(l.sounds[i].pack) + "," + std::to_string(l.sounds[i].replace) + "," +
         show(l.sounds[i].scene) + "," + l.sounds[i].source;
  for (int i = 0; i < l.loading_count; ++i)
    s += std::string(" loading:") + l.loading[i].scene + "=" + l.loading[i].source;
  for (int i = 0; i < l.setting_count; ++i)
    s += std::string(" set:") + l.settings[i].key + "=" + l.settings[i].value;
  for (int i = 0; i < l.limit_count; ++i)
    s += std::string(" limit:") + l.limits[i].name + "=" + std::to_string(l.limits[i].value);
  for (int i = 0; i < l.script_file_count; ++i) s += std::string(" nut:") + l.script_files[i];
  for (int i = 0; i < l.script_ref_count; ++i)
    s += std::string(" script:") + l.script_refs[i].level + "," + l.script_refs[i].file + "," +
         l.script_refs[i].class_name + "," + std::to_string(l.script_refs[i].kind);
  for (int i = 0; i < l.script_use_count; ++i)
    s += std::string(" uses:") + l.script_uses[i].level + "=" + l.script_uses[i].file;
  // Package gives the record an entry for each scene file, so scenes that no line has touched are
  // left out; otherwise every expected text would have to name a.scn and b.scn.
  for (int i = 0; i < l.scene_count; ++i)
    if (l.scenes[i].listed || l.scenes[i].compat >= 0)
      s += std::string(" scene:") + l.scenes[i].path + "," + std::to_string(l.scenes[i].listed) + "," +
           std::to_string(l.scenes[i].compat);
  if (l.compat_recorded) s += " recorded";
  if (l.skip_win) s += " skip_win";
  return s;
}

struct DirectiveCase {
  const char *name;
  const char *lines;
  // Compared as a whole with the summary, so an entry too many fails the case just as a missing
  // one does.
  const char *expected;
};

// Sorted without regard to case; byte order would put "Textures/X.bmp" first. The two x.bmp paths
// differ only in case, so a loosely spelled source matches both and is refused, while an exact
// spelling still finds its own file.
const std::vector<std::string> kFiles = {"a.scn",          "b.scn",          "s/boom.wav", "scripts/x.nut",
                                         "textures/x.bmp", "Textures/X.bmp", "y.bmp"};

// Most rows mix accepted lines with ones that must leave no trace. In "limit range ends",
// 4294969345 is 2^32 + 2049: cut to 32 bits it would pass as 2049, so its absence shows that the
// full number is checked. In "action bits", 400001 is hex with bits 0 and 22 set, which fits 99
// and 121 counted from 99; 98, 122 and "1x" add nothing. In "script kinds", "10" gives kind 0, not
// 1.
const DirectiveCase kDirectives[] = {
    {"file placed", "file data/y.bmp|Y.BMP\n", "caps=0 actions=0 file:data/y.bmp=y.bmp"},
    {"file ambiguous source", "file data/x.bmp|Textures/X.BMP\n", "caps=0 actions=0"},
    {"file exact beats loose", "file data/x.bmp|Textures/X.bmp\n",
     "caps=0 actions=0 file:data/x.bmp=Textures/X.bmp"},
    {"file unclean target", "file ../x.bmp|y.bmp\nfile a//b|y.bmp\nfile c:x|y.bmp\n", "caps=0 actions=0"},
    {"file texhw sorted", "file Data/TexHW/z.bmp|y.bmp\nfile data/a.bmp|y.bmp\n",
     "caps=4 actions=0 file:data/a.bmp=y.bmp file:Data/TexHW/z.bmp=y.bmp"},
    {"kva added for every scene", "kva+ stream|*|s/boom.wav\n", "caps=8 actions=0 kva:0,0,*,s/boom.wav"},
    {"kva replaced for a scene", "kva= ambient|a.scn|s/boom.wav\nkva= music|*|s/boom.wav\n",
     "caps=10 actions=0 kva:2,1,a.scn,s/boom.wav"},
    {"kva missing field", "kva+ effects|*\n", "caps=0 actions=0"},
    {"loading", "loading a.scn|y.bmp\nloading b.scn|none.bmp\n", "caps=20 actions=0 loading:a.scn=y.bmp"},
    {"set keys", "set active_ai|1\nset dual_stow|\nset other|1\nset enhanced_sky\n",
     "caps=480 actions=0 set:active_ai=1 set:dual_stow="},
    {"limit range ends",
     "limit mesh_faces|2048\nlimit mesh_faces|2049\nlimit terrain_cull_mm|10000\n"
     "limit terrain_nodes|0\nlimit mesh_faces|4294969345\nlimit mesh_heap_mb|33\n"
     "limit texture_pool_mb|256\nlimit terrain_nodes|300\n",
     "caps=d800 actions=0 limit:mesh_faces=2049 limit:terrain_cull_mm=10000 "
     "limit:mesh_heap_mb=33 limit:texture_pool_mb=256"},
    {"need", "need sky\nneed full_restart\nneed other\n", "caps=30000 actions=0"},
    {"action bits", "action 98\naction 122\naction 121\naction 99\naction 1x\n", "caps=0 actions=400001"},
    {"nut and uses", "nut SCRIPTS/X.NUT\nuses a|scripts/x.nut\nuses b\nnut none.nut\n",
     "caps=0 actions=0 nut:scripts/x.nut uses:a=scripts/x.nut"},
    {"script kinds", "script a|x.nut|Door|1\nscript b|y.nut|Lift|10\nscript c||K|1\nscript d|z|K\n",
     "caps=0 actions=0 script:a,x.nut,Door,1 script:b,y.nut,Lift,0"},
    {"scene and compat", "scene a.scn\ncompat b.scn|limited\ncompat a.scn|Ready\nscene A.SCN\n",
     "caps=0 actions=0 scene:a.scn,1,-1 scene:b.scn,0,1 recorded"},
    {"skip", "skip win\nskip lose\n", "caps=40 actions=0 skip_win"},
    {"fifth bar ends the fourth field", "script a|f|C|1|extra\n", "caps=0 actions=0 script:a,f,C,1"},
    {"unknown and blank-less lines", "File y|y.bmp\nneed\nnonsense\n", "caps=0 actions=0"},
    {"cr cut", "set active_ai|on\r junk\n", "caps=400 actions=0 set:active_ai=on"},
};

TEST(CustomLevelMap, DirectiveTable) {
  for (const DirectiveCase &c : kDirectives) {
    SCOPED_TRACE(c.name);
    // A fresh record for each row, since lists and capability bits from one map must not show up
    // in the next row's summary.
    Package p(kFiles);
    p.read(std::string("dravenholt-runtime 1\n") + c.lines);
    EXPECT_EQ(summary(*p.level), c.expected);
  }
}

// Each list keeps its first entries and ignores the rest: 64 of 70 loading lines, 8 of 10
// settings, 4 of 5 limits. Checking the last kept value ("63", "7", 3003) shows that a full list
// is not overwritten from the end. Repeated keys take a slot each instead of replacing the earlier
// value.
TEST(CustomLevelMap, ListLimitsDropLaterLines) {
  Package p(kFiles);
  std::string map = "dravenholt-runtime 1\n";
  for (int i = 0; i < 70; ++i) map += "loading " + std::to_string(i) + "|y.bmp\n";
  for (int i = 0; i < 10; ++i) map += "set active_ai|" + std::to_string(i) + "\n";
  map +=
      "limit mesh_faces|3000\nlimit mesh_faces|3001\nlimit mesh_faces|3002\n"
      "limit mesh_faces|3003\nlimit mesh_faces|3004\n";
  p.read(map);
  EXPECT_EQ(p.level->loading_count, 64);
  EXPECT_STREQ(p.level->loading[63].scene, "63");
  EXPECT_EQ(p.level->setting_count, 8);
  EXPECT_STREQ(p.level->settings[7].value, "7");
  ASSERT_EQ(p.level->limit_count, 4);
  EXPECT_EQ(p.level->limits[3].value, 3003u);
}

TEST(CustomLevelMap, UnreadMaps) {
  struct Case {
    const char *name;
    std::string text;
    bool read;
  };
  const std::string body = "dravenholt-runtime 1\nneed sky\n";
  // The size limit is exclusive: 4194303 bytes are read, 4194304 (4 * 1024 * 1024) are not. The
  // body is 30 bytes and the padding is blank lines, so only the length differs between the two.
  const Case cases[] = {
      {"version 2", "dravenholt-runtime 2\nneed sky\n", false},
      {"empty", "", false},
      {"below 4 MiB", body + std::string(4194303 - body.size(), '\n'), true},
      {"exactly 4 MiB", body + std::string(4194304 - body.size(), '\n'), false},
      {"header with cr", "dravenholt-runtime 1\r\nneed sky\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Package p(kFiles);
    p.read(c.text);
    // "need sky" sets bit 17, so this one bit tells whether the map was read past its first line.
    EXPECT_EQ(p.level->package_caps, c.read ? 1u << 17 : 0u);
  }
  Package linked(kFiles);
  // The text behind the link is a valid map that would set the sky bit if it were read, so zero
  // capabilities can only come from refusing the link.
  linked.folder.write("elsewhere", "dravenholt-runtime 1\nneed sky\n");
  ASSERT_EQ(symlink((linked.folder / "elsewhere").c_str(), (linked.folder / "runtime.map").c_str()), 0);
  read_map(linked.level.get());
  EXPECT_EQ(linked.level->package_caps, 0u) << "a map that is a link is not followed";
}

TEST(CustomLevelLink, Records) {
  struct Case {
    const char *name;
    std::string record;  // "%D" stands for an existing folder
    int result;
    // Checked for refused records too: scopes met before the refusal stay counted, as in "no path"
    // with result 0 and one scope.
    int scopes;
  };
  std::string scopes32, scopes33;
  // Names d0 to d31 go to scopes32 and d32 alone to scopes33, so joining the two gives exactly one
  // scope too many.
  for (int i = 0; i < 33; ++i) (i < 32 ? scopes32 : scopes33) += "scope d" + std::to_string(i) + "\n";
  // The last path decides, good or bad: a missing folder followed by a real one is accepted, while
  // a real one followed by an overlong one is refused instead of falling back to the first.
  const Case cases[] = {
      {"plain", "dravenholt-link 1\npath %D\n", 1, 0},
      {"first line with cr", "dravenholt-link 1\r\npath %D\r\nscope a/b\r\n", 1, 1},
      {"other first line", "dravenholt-link 2\npath %D\n", 0, 0},
      {"no path", "dravenholt-link 1\nscope a\n", 0, 1},
      {"missing folder", "dravenholt-link 1\npath %D/none\n", 0, 0},
      {"last path counts", "dravenholt-link 1\npath /no/such/folder\npath %D\nlabel x\n", 1, 0},
      {"too long last path", "dravenholt-link 1\npath %D\npath /" + std::string(1100, 'x') + "\n", 0, 0},
      {"32 scopes", "dravenholt-link 1\npath %D\n" + scopes32, 1, 32},
      {"33 scopes", "dravenholt-link 1\npath %D\n" + scopes32 + scopes33, 0, 32},
      {"doubled slash scope", "dravenholt-link 1\npath %D\nscope a//b\n", 0, 0},
      {"dot-dot scope", "dravenholt-link 1\npath %D\nscope ../b\n", 0, 0},
      {"empty record", "", 0, 0},
  };
  TempFolder target("dvh-link-target");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Package p;
    std::string record = c.record;
    // Replaces until no "%D" is left, which ends only because the folder's own path does not
    // contain "%D".
    for (size_t at; (at = record.find("%D")) != std::string::npos;) record.replace(at, 2, target.path());
    EXPECT_EQ(p.link(record), c.result);
    EXPECT_EQ(p.level->scope_count, c.scopes);
    if (c.result) {
      EXPECT_EQ(p.level->linked, 1);
      EXPECT_EQ(std::string(p.level->data_root), target.path());
    }
  }
  // Having no link record is not a failure: the result is 1 as for a good link, and only linked
  // and the unchanged data_root tell the two apart.
  Package unlinked;
  EXPECT_EQ(read_link(unlinked.level.get()), 1);
  EXPECT_EQ(unlinked.level->linked, 0);
  EXPECT_EQ(std::string(unlinked.level->data_root), unlinked.folder.path());
}

TEST(CustomLevelLink, RecordsOfALinkedPackageStayInItsFolder) {
  Package p;
  TempFolder target("dvh-link-target");
  ASSERT_EQ(p.link("dravenholt-link 1\npath " + target.path() + "\n"), 1);
  char out[1024];
  const std::string package = p.folder.path(), data = target.path();
  // Names that stay with the package match without regard to case, but only as a whole first
  // component: ".RUNTIME/x" stays, while ".runtimex" and "a/runtime.map" go to the data folder. An
  // empty path gives the data folder itself, with no slash added.
  const std::pair<const char *, std::string> cases[] = {
      {"Runtime.Map", package + "/Runtime.Map"},     {".RUNTIME/x", package + "/.RUNTIME/x"},
      {"manifest.json", package + "/manifest.json"}, {".runtimex", data + "/.runtimex"},
      {"a/runtime.map", data + "/a/runtime.map"},    {"", data}};
  for (const auto &[path, expected] : cases) {
    ASSERT_EQ(host_path(p.level.get(), path, out, sizeof out), 1) << path;
    EXPECT_EQ(std::string(out), expected) << path;
  }
  // Folder, slash and "x" make data.size() + 2 characters, so this size is one byte short for the
  // closing zero.
  EXPECT_EQ(host_path(p.level.get(), "x", out, data.size() + 2), 0) << "the text must fit";
}

}  // namespace
