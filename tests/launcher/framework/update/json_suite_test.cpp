// The parsing cases of the public JSON conformance suite: every y_ case must parse, every
// n_ case must be refused, and no case (i_ ones included) may crash the reader.
#include "json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

using zel::update::json::Parse;

namespace {

struct SuiteCase {
  std::string name;
  std::string text;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::vector<SuiteCase> LoadSuite(std::string& problem) {
  std::vector<SuiteCase> cases;
  std::ifstream in(DVH_TEST_SOURCE_DIR "/launcher/framework/update/json_test_suite/parsing.txt",
                   std::ios::binary);
  if (!in) {
    problem = "cannot open the corpus";
    return cases;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      problem = "line without a tab: " + line;
      return {};
    }
    SuiteCase c{line.substr(0, tab), {}};
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] != '\\') {
        c.text.push_back(line[i]);
      } else if (i + 1 < line.size() && line[i + 1] == '\\') {
        c.text.push_back('\\');
        ++i;
      } else if (i + 3 < line.size() && line[i + 1] == 'x' && HexValue(line[i + 2]) >= 0 &&
                 HexValue(line[i + 3]) >= 0) {
        c.text.push_back(static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3])));
        i += 3;
      } else {
        problem = "bad escape in " + c.name;
        return {};
      }
    }
    cases.push_back(std::move(c));
  }
  // The two largest cases are generated rather than stored.
  cases.push_back({"n_structure_100000_opening_arrays.json", std::string(100000, '[')});
  std::string open;
  for (int i = 0; i < 50000; ++i) open += "[{\"\":";
  cases.push_back({"n_structure_open_array_object.json", open + "\n"});
  return cases;
}

}  // namespace

TEST(ZelJsonSuite, AcceptsEveryYRefusesEveryN) {
  std::string problem;
  std::vector<SuiteCase> cases = LoadSuite(problem);
  ASSERT_TRUE(problem.empty()) << problem;
  ASSERT_GT(cases.size(), 300u);
  // The reader refuses duplicate object keys on purpose (two readers of one release
  // description must never see different values); the suite accepts them.
  const std::set<std::string> refused_on_purpose = {"y_object_duplicated_key.json",
                                                    "y_object_duplicated_key_and_value.json"};
  int y = 0, n = 0, i = 0;
  for (const SuiteCase& c : cases) {
    std::string error;
    bool parsed = Parse(c.text, &error).has_value();
    switch (c.name[0]) {
      case 'y':
        ++y;
        if (refused_on_purpose.count(c.name)) {
          EXPECT_FALSE(parsed) << c.name;
          EXPECT_EQ(error, "duplicate JSON object key") << c.name;
        } else {
          EXPECT_TRUE(parsed) << c.name << ": " << error;
        }
        break;
      case 'n':
        ++n;
        EXPECT_FALSE(parsed) << c.name << " was accepted";
        EXPECT_FALSE(error.empty()) << c.name;
        break;
      default:
        ++i;  // implementation-defined: any verdict, as long as it returns
        EXPECT_TRUE(parsed || !error.empty()) << c.name;
        break;
    }
  }
  EXPECT_EQ(y, 95);
  EXPECT_EQ(n, 188);
  EXPECT_EQ(i, 35);
}
