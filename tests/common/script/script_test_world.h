// A small in-memory world behind the engine table: objects by handle with a native class, a
// place, boxes, health, ammunition and a head, and a record of every change a script asked for.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dvh_script_engine.h"

namespace dvh::script::testing {

struct WorldObject {
  std::string type;  // the native class; empty: no longer in the world
  float position[3] = {};
  // The order is w, x, y, z, so this is no rotation.
  float rotation[4] = {1, 0, 0, 0};
  uint32_t boxes = 0;  // bit n: the object has box n
  float health = 0;
  int32_t dead = 0;
  bool gun = false;
  int32_t rounds = 0, maximum = 0;
  // When false, teleport and fixed_velocity answer 0 and note nothing.
  bool movable = true;
  uint32_t held = 0;
};

// A test fills `objects` and `player`, gives `engine` to the code under test, and reads `calls`
// afterwards. The engine's functions capture nothing and get the world back through the context
// pointer, so the world must stay at one address and cannot be copied.
struct TestWorld {
  std::map<uint32_t, WorldObject> objects;
  uint32_t player = 0;
  std::vector<std::string> calls;  // what the scripts changed, in order
  dvh_script_engine_t engine{};

  TestWorld() {
    engine.context = this;
    // The text returned belongs to the object's own string and lasts only until the type changes
    // or the object is erased. An emptied type answers null, just like an unknown handle.
    engine.native_type = [](void *c, uint32_t handle) -> const char * {
      const WorldObject *o = Of(c)->Find(handle);
      return o && !o->type.empty() ? o->type.c_str() : nullptr;
    };
    engine.find = [](void *, const char *) -> uint32_t { return 0; };
    engine.placement = [](void *c, uint32_t handle, int32_t box, float position[3], float rotation[4]) {
      const WorldObject *o = Of(c)->Find(handle);
      // A negative box asks for the body itself. Boxes 0 to 7 need an animate object with that bit
      // set: with boxes = 4, box 2 answers and its x is 30 past the body's. The range is tested
      // before the shift, since shifting by a negative count is undefined.
      if (!o || box > 7 || (box >= 0 && (!Animate(*o) || !((o->boxes >> box) & 1)))) return 0;
      for (int i = 0; i < 3; ++i) position[i] = o->position[i];
      for (int i = 0; i < 4; ++i) rotation[i] = o->rotation[i];
      if (box >= 0) position[0] += 10.0f * static_cast<float>(box + 1);  // each box beside the body
      return 1;
    };
    // The head is one unit above the place, and only a CAnimal has one here.
    engine.head_position = [](void *c, uint32_t handle, float position[3]) {
      const WorldObject *o = Of(c)->Find(handle);
      if (!o || o->type != "CAnimal") return 0;
      for (int i = 0; i < 3; ++i) position[i] = o->position[i];
      position[2] += 1;
      return 1;
    };
    engine.teleport = [](void *c, uint32_t handle, const float position[3], const float rotation[4]) {
      WorldObject *o = Of(c)->Find(handle);
      if (!o || !o->movable) return 0;
      for (int i = 0; i < 3; ++i) o->position[i] = position[i];
      for (int i = 0; i < 4; ++i) o->rotation[i] = rotation[i];
      // Noted only after the change is made. %g drops trailing zeros, so 1.0 is written as "1" and
      // 0.5 as "0.5".
      Of(c)->Note("teleport %u %g %g %g %g %g %g %g", handle, position[0], position[1], position[2],
                  rotation[0], rotation[1], rotation[2], rotation[3]);
      return 1;
    };
    // The request is only recorded; the object's position does not change.
    engine.fixed_velocity = [](void *c, uint32_t handle, const float velocity[3], int32_t ms, int32_t fail) {
      WorldObject *o = Of(c)->Find(handle);
      if (!o || !o->movable) return 0;
      Of(c)->Note("velocity %u %g %g %g %d %d", handle, velocity[0], velocity[1], velocity[2], ms, fail);
      return 1;
    };
    engine.sim_time = [](void *) { return 12.5f; };
    engine.player = [](void *c) { return Of(c)->player; };
    // Only the player's `held` is reported; any other handle answers 0.
    engine.held_object = [](void *c, uint32_t handle) -> uint32_t {
      const WorldObject *o = Of(c)->Find(handle);
      return o && handle == Of(c)->player ? o->held : 0;
    };
    engine.health = [](void *c, uint32_t handle, float *health, int32_t *dead) {
      const WorldObject *o = Of(c)->Find(handle);
      if (!o || !Animate(*o)) return 0;
      *health = o->health;
      *dead = o->dead;
      return 1;
    };
    engine.gun_ammo = [](void *c, uint32_t handle, int32_t *rounds, int32_t *maximum) {
      const WorldObject *o = Of(c)->Find(handle);
      if (!o || !o->gun) return 0;
      *rounds = o->rounds;
      *maximum = o->maximum;
      return 1;
    };
    engine.set_gun_ammo = [](void *c, uint32_t handle, int32_t rounds, int32_t maximum) {
      WorldObject *o = Of(c)->Find(handle);
      // Rounds must lie in 0 to maximum: 7 of 6 is refused, with the object and the record left as
      // they were.
      if (!o || !o->gun || rounds < 0 || maximum < rounds) return 0;
      o->rounds = rounds;
      o->maximum = maximum;
      Of(c)->Note("ammo %u %d %d", handle, rounds, maximum);
      return 1;
    };
    engine.show_text = [](void *, const char *, uint32_t, uint32_t, uint32_t, uint32_t, float) -> uint32_t {
      return 0;
    };
    engine.text_end = [](void *, uint32_t) -> uint32_t { return 0; };
    engine.load_texture = [](void *, const char *, uint32_t *width, uint32_t *height) {
      *width = *height = 1;  // every name is one white texel
      // The texel comes from malloc and is handed to the caller; the world keeps no pointer to it.
      auto *texel = static_cast<uint8_t *>(std::malloc(4));
      if (texel) std::memset(texel, 0xFF, 4);
      return texel;
    };
    engine.screen_size = [](void *, uint32_t *width, uint32_t *height) {
      *width = 640;
      *height = 480;
      return 1;
    };
    engine.head_rotation = [](void *c, uint32_t handle, float rotation[4]) {
      const WorldObject *o = Of(c)->Find(handle);
      if (!o || o->type != "CPlayer") return 0;
      // Four halves have length 1 (4 * 0.25), so this is a valid rotation that differs from the
      // default one.
      for (int i = 0; i < 4; ++i) rotation[i] = 0.5f;
      return 1;
    };
    engine.say = [](void *c, uint32_t handle, uint32_t sample) {
      const WorldObject *o = Of(c)->Find(handle);
      // Sample 0 is refused, and only a CPlayer speaks.
      if (!o || o->type != "CPlayer" || sample == 0) return 0;
      Of(c)->Note("say %u %u", handle, sample);
      return 1;
    };
  }
  TestWorld(const TestWorld &) = delete;
  TestWorld &operator=(const TestWorld &) = delete;

  // The pointer stays good while other objects are added, because map nodes do not move, but not
  // once this one is erased. An object with an emptied type is still found.
  WorldObject *Find(uint32_t handle) {
    auto found = objects.find(handle);
    return found == objects.end() ? nullptr : &found->second;
  }

 private:
  static TestWorld *Of(void *context) { return static_cast<TestWorld *>(context); }
  static bool Animate(const WorldObject &o) {
    return o.type == "CAnimate" || o.type == "CAnimal" || o.type == "CPlayer";
  }
  // The attribute counts the hidden `this` as parameter 1, so the format is 2 and its values start
  // at 3. A line longer than 159 characters is cut.
  __attribute__((format(printf, 2, 3))) void Note(const char *format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    calls.emplace_back(line);
  }
};

}  // namespace dvh::script::testing
