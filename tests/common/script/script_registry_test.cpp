/*
 * Pins the script catalogue and the list of CE names, then checks the lookups that answer
 * questions about them. The two tables are checked by size, by sample rows and by a digest over
 * their whole content: the samples show where a difference lies, the digest catches what they pass
 * over. A deliberate change to a table therefore needs its digest renewed, and its count too if
 * rows come or go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "dvh_hash.h"
#include "dvh_script_registry.h"

using namespace dvh::script;

namespace {

// The hex buffer is turned into a string up to its terminating zero, for which the size constant
// must leave room.
std::string Digest(const std::string &text) {
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(text.data(), text.size(), hex);
  return hex;
}

TEST(ScriptRegistry, CatalogueRowsInOrder) {
  const std::vector<ApiEntry> &api = Api();
  // Stops the test on a wrong size, since the rows below index up to 127 and a shorter table would
  // be read past its end.
  ASSERT_EQ(api.size(), 128u);
  // Equal addresses show that repeated calls hand out the same table rather than a fresh copy.
  EXPECT_EQ(&api, &Api());
  // Members carry the path of their owner, such as KV_Engine.Image for GetWidth, and top-level
  // names an empty owner. In these rows kinds is non-zero only where kind is 7.
  const struct {
    size_t index;
    const char *owner, *name;
    int32_t kind, kinds;
  } rows[] = {
      {0, "", "GameScript", 0, 0},         {3, "Vector3", "Scale", 3, 0},
      {11, "Vector3", "ZAxis", 3, 0},      {39, "CGun", "iMaxAmmo", 4, 0},
      {53, "", "KV_Engine", 1, 0},         {83, "KV_Engine.Image", "GetWidth", 3, 0},
      {103, "", "VK_RIGHT", 6, 0},         {106, "", "constructor", 7, 7},
      {108, "", "OnWorldPurge", 7, 3},     {110, "", "OnGameStart", 7, 1},
      {121, "", "OnConsoleCommand", 7, 1}, {127, "", "OnJump", 7, 4},
  };
  for (const auto &row : rows) {
    const ApiEntry &entry = api[row.index];
    EXPECT_EQ(entry.owner, row.owner) << row.index;
    EXPECT_EQ(entry.name, row.name) << row.index;
    EXPECT_EQ(entry.kind, row.kind) << row.index;
    EXPECT_EQ(entry.kinds, row.kinds) << row.index;
  }
  // The launcher keys its listings on the catalogue: a digest of every row, taken over the
  // published table, pins it whole, so any edit of a row or of the order shows here.
  std::string keyed;
  // The separators keep field borders in the digest: without them, owner "ab" with name "c" would
  // hash like owner "a" with name "bc".
  for (const ApiEntry &entry : api)
    keyed += std::string(entry.owner) + '\x1f' + std::string(entry.name) + '\x1f' +
             std::to_string(entry.kind) + '\x1f' + std::to_string(entry.kinds) + '\n';
  EXPECT_EQ(Digest(keyed), "7d5d3ecf32920b6f2f0431490b72378a166a2361e92a1ecbcb5267d0edc3fc50");
}

TEST(ScriptRegistry, CeNamesAreSortedAndComplete) {
  EXPECT_EQ(std::size(kCeNames), 898u);
  EXPECT_STREQ(kCeNames[0], "AIGetRefType");
  EXPECT_STREQ(kCeNames[897], "v3RelativePos");
  // Strictly less rules out duplicates as well as disorder. strcmp goes by bytes, so capitals come
  // before small letters, which is why the list starts at AIGetRefType and ends at v3RelativePos.
  for (size_t i = 1; i < std::size(kCeNames); ++i)
    EXPECT_LT(std::strcmp(kCeNames[i - 1], kCeNames[i]), 0) << kCeNames[i];
  std::string all;
  for (const char *name : kCeNames) all += std::string(name) + '\n';
  EXPECT_EQ(Digest(all), "b7f91d4a1910d46d4168af5515062d94d3f0f3fb080593624ca0684f62973f0c");
}

TEST(ScriptRegistry, Queries) {
  // Members are found by their bare name, without the owner: Scale belongs to Vector3, GetWidth to
  // KV_Engine.Image.
  for (const char *name : {"Scale", "GameScript", "EBoundaryBoxes", "uCMD_USER3", "KV_Engine", "GetWidth"})
    EXPECT_TRUE(IsImplemented(name)) << name;
  // Handlers such as OnSimStep do not count as implemented names, and letter case matters: Scale
  // is found, scale is not.
  for (const char *name : {"OnSimStep", "Run", "", "scale"}) EXPECT_FALSE(IsImplemented(name)) << name;

  for (const char *name : {"AIGetRefType", "v3RelativePos", "esZTFree", "VK_RIGHT"})
    EXPECT_TRUE(IsCeName(name)) << name;
  // The empty name and v3RelativePosX fall before the first and after the last entry, so the
  // lookup is tried beyond both ends.
  for (const char *name : {"", "aigetreftype", "GetRand", "v3RelativePosX", "OnSimStep"})
    EXPECT_FALSE(IsCeName(name)) << name;

  // Kinds 1 to 4 have names; the values just outside, 0 and 5, must both give "unknown".
  EXPECT_STREQ(KindName(0), "unknown");
  EXPECT_STREQ(KindName(1), "game");
  EXPECT_STREQ(KindName(2), "level");
  EXPECT_STREQ(KindName(3), "action");
  EXPECT_STREQ(KindName(4), "instance");
  EXPECT_STREQ(KindName(5), "unknown");

  // Known and driven are separate answers, and both depend on the kind. OnPaintHW3D is known for
  // kind 1 but not for kind 2, while constructor on kind 4 is driven without being known. A known
  // handler that is not driven, like OnPaint for a game class, is what the planner tests expect
  // among the missing names. The spelling instance_contructor is the name being looked up, so
  // changing it would test something else.
  const struct {
    int32_t kind;
    const char *name;
    bool known, driven;
  } handlers[] = {
      {1, "OnPaintHW3D", true, true},
      {1, "OnPaint", true, false},
      {1, "OnModalMouseWheel", true, false},
      {1, "OnActBite", false, false},
      {2, "OnLevelStart", true, true},
      {2, "OnLevelTransitionRequested", true, false},
      {2, "OnPaintHW3D", false, false},
      {3, "Run", true, false},
      {3, "OnSimStep", true, false},
      {4, "constructor", false, true},
      {4, "instance_contructor", true, false},
      {4, "fGetSpeedFactor", true, true},
      {4, "OnUse", true, false},
      {0, "constructor", false, false},
      {5, "OnSimStep", false, false},
  };
  for (const auto &h : handlers) {
    EXPECT_EQ(KnownHandler(h.kind, h.name), h.known) << h.kind << " " << h.name;
    EXPECT_EQ(IsDrivenHandler(h.kind, h.name), h.driven) << h.kind << " " << h.name;
  }
}

}  // namespace
