// The bytes of a file written by the level-data fixture generator (tests/fixtures/leveldata),
// whose folder the test target passes as DVH_LEVELDATA_FIXTURES; empty when it is missing.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace dvh_test {

inline std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string Fixture(const std::string &name) {
  return ReadFileBytes(std::string(DVH_LEVELDATA_FIXTURES) + "/" + name);
}

}  // namespace dvh_test
