// A script session over a package held in memory and a small world whose objects have names.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dvh_script_session.h"
#include "script_test_world.h"

namespace dvh::script::testing {

// The callbacks are lambdas without captures, as plain function pointers need, so they reach the
// world through the context pointer.
struct NamedWorld : TestWorld {
  std::map<std::string, uint32_t> names;
  bool screen = true;

  NamedWorld() {
    engine.find = [](void *c, const char *name) -> uint32_t {
      // The context points to the TestWorld base, so it is cast to that first and then down; going
      // straight from void* would rely on both sharing an address.
      const auto &names = static_cast<NamedWorld *>(static_cast<TestWorld *>(c))->names;
      const auto found = names.find(name);
      // 0 stands for no object, so Add must not be given the handle 0.
      return found == names.end() ? 0 : found->second;
    };
    // Every picture is 2 x 1 texels: blue, green, red, alpha.
    engine.load_texture = [](void *, const char *, uint32_t *width, uint32_t *height) -> uint8_t * {
      // One red texel, then one blue.
      static const uint8_t kTexels[8] = {0, 0, 255, 255, 255, 0, 0, 255};
      auto *texels = static_cast<uint8_t *>(std::malloc(sizeof kTexels));
      std::memcpy(texels, kTexels, sizeof kTexels);
      *width = 2;
      *height = 1;
      return texels;
    };
    engine.screen_size = [](void *c, uint32_t *width, uint32_t *height) {
      // Returns before width and height are written.
      if (!static_cast<NamedWorld *>(static_cast<TestWorld *>(c))->screen) return 0;
      *width = 640;
      *height = 480;
      return 1;
    };
  }
  // Replaces the whole object, so health or dead must be set after this call.
  void Add(const std::string &name, uint32_t handle, const char *type) {
    names[name] = handle;
    objects[handle] = {type};
  }
};

// The session keeps pointers to this object and its world, so a Harness cannot be copied. The
// destructor ends the session while lines can still take its last log output.
struct Harness {
  NamedWorld world;
  std::map<std::string, std::string> package;
  std::map<std::string, int> reads;
  std::vector<std::string> lines;
  dvh_script_session *session = nullptr;

  explicit Harness(std::map<std::string, std::string> files, bool uses_only = false)
      : package(std::move(files)) {
    dvh_script_session_config config{};
    config.log = [](void *user, const char *line) { static_cast<Harness *>(user)->lines.emplace_back(line); };
    config.user = this;
    config.read = [](void *user, const char *file, size_t *length) -> uint8_t * {
      Harness *h = static_cast<Harness *>(user);
      // Counted before the lookup, so failed reads count too.
      ++h->reads[file];
      const auto found = h->package.find(file);
      if (found == h->package.end()) return nullptr;
      // The extra byte keeps an empty file from giving a null pointer, which would mean
      // unreadable.
      auto *bytes = static_cast<uint8_t *>(std::malloc(found->second.size() + 1));
      std::memcpy(bytes, found->second.data(), found->second.size());
      *length = found->second.size();
      return bytes;
    };
    config.engine = &world.engine;
    config.uses_only = uses_only ? 1 : 0;
    session = dvh_script_session_create(&config);
    // The map hands the files over in name order, whatever order the test wrote.
    for (const auto &[name, text] : package) dvh_script_session_add_file(session, name.c_str());
  }
  ~Harness() { dvh_script_session_destroy(session); }
  Harness(const Harness &) = delete;
  Harness &operator=(const Harness &) = delete;

  // The lines logged since the last call, joined by newlines.
  std::string Take() {
    std::string all;
    // Lines are kept and just the mark moves, so Print and lines.back() still see old ones.
    for (size_t i = taken; i < lines.size(); ++i) all += lines[i] + "\n";
    taken = lines.size();
    return all;
  }
  size_t taken = 0;
  // Every line logged, for a reader of the test's output.
  void Print(const char *title) const {
    std::printf("%s\n", title);
    for (const std::string &line : lines) std::printf("  %s\n", line.c_str());
  }
};

}  // namespace dvh::script::testing
