// The generated fixtures (tests/fixtures/leveldata/make_fixtures.py) and their expected.txt.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "leveldata_test_support.h"

struct FixtureLine {
  std::string kind, file;
  std::map<std::string, std::string> facts;  // "~" in the file stands for a blank
  // A missing key reads as an empty string rather than an error, so number() on one makes
  // std::stol throw.
  std::string operator[](const std::string &key) const {
    auto it = facts.find(key);
    return it == facts.end() ? std::string() : it->second;
  }
  // Base 0 lets the prefix decide: "0x10" gives 16, "010" gives 8 and "10" gives 10.
  long number(const std::string &key) const { return std::stol((*this)[key], nullptr, 0); }
};

inline std::string fixture_path(const std::string &name) {
  return std::string(DVH_LEVELDATA_FIXTURES) + "/" + name;
}

inline std::vector<FixtureLine> fixture_lines(const std::string &kind) {
  // A file that cannot be opened gives an empty list, and a loop over it then checks nothing.
  std::ifstream in(fixture_path("expected.txt"));
  std::vector<FixtureLine> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    FixtureLine f;
    words >> f.kind >> f.file;
    if (f.kind != kind) continue;
    for (std::string word; words >> word;) {
      // Only the first "=" splits, so "a=b=c" is key "a" with value "b=c"; a word without one
      // becomes its own key and value.
      size_t eq = word.find('=');
      std::string value = word.substr(eq + 1);
      for (char &c : value)
        if (c == '~') c = ' ';
      f.facts[word.substr(0, eq)] = value;
    }
    out.push_back(f);
  }
  return out;
}

#include <cstdio>

#include "dvh_groff.h"

// A world's faults as "%s %s, %u where %u fit" lines (code, subject, value, limit).
inline std::string fault_lines(const dvh_groff_report_t &r) {
  std::string out;
  for (uint32_t i = 0; i < r.fault_count; ++i) {
    char line[320];
    snprintf(line, sizeof line, "%s %s, %u where %u fit\n", r.faults[i].code, r.faults[i].subject,
             r.faults[i].value, r.faults[i].limit);
    out += line;
  }
  return out;
}
