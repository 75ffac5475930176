// What the level actions' files share: the records, the live state and the guest helpers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "level_actions_state.h"
#include "lx_contract.h"

namespace level_actions {

// The address-table slots of the game functions and data the level actions use.
enum Slot : uint32_t {
  kVideoWindowOpen = 1,
  kVideoWindowClose = 2,
  kFolder = 9,
  kRestartLoad = 16,
  kRestart = 17,
  kRestartPurge = 20,
  kVideoBegin = 32,
  kVideoEnd = 33,
  kVideoPlay = 34,
  kValue = 45,
  kParticleKey = 64,
  kMotion = 74,
  kHintStart = 75,
  kHintLoad = 76,
  kHintSave = 77,
  kFactory = 80,
  kAddAction = 81,
  kTeleport = 82,
  kEmit = 121,
  kFind = 136,
  kWorldPurge = 140,
  kWorldLoad = 141,
  kHandle = 142,
  kAiInfo = 148,
  kParticle = 154,
  kNew = 156,
  kGunTable = 196,
  kUseRequest = 200,
  kHintClass = 201,
  kTeleportRequest = 204,
  kTimeScale = 243,
  kSceneHolder = 249,
  kUseFlag = 257,
  kPlayer = 268,
  kHintId = 269,
  kUseTable = 341,
  kUseCount = 342,
  kClock = 343,
  kObjects = 345,
};

constexpr uint32_t kMarker = 0x4B525631u;  // "KRV1"

struct Destination {
  uint32_t target = 0;
  float position[3] = {};
  float orientation[4] = {1, 0, 0, 0};
  uint8_t valid = 0;
  uint8_t flags[4] = {};
};

struct Record {
  uint32_t object = 0;
  int32_t type = 0, ordinal = 0, valid = 0, once = 0;
  int32_t int1 = 0, int2 = 0, int3 = 0, flags = 0;
  float real[4] = {};
  uint32_t key = 0, target = 0;
  std::vector<uint32_t> guns;
  std::string text;
  int32_t per_group = 0, groups = 0;
  std::vector<uint32_t> moved;
  std::vector<int32_t> weights;
  std::vector<uint8_t> shuffled;
  std::vector<Destination> destinations;
};

// Everything the level actions keep between calls.
struct Live {
  std::vector<Record> records;
  bool stale = false;  // the records belong to the previous world
  la_state_t state{};
  int32_t first[LA_SLOTS] = {};
  int32_t pending_ai = -2;
  uint32_t seed = 0;
  int messages = 0;
  bool speed_set = false;  // the level actions wrote the game's time scale
  float last_clock = 0.0f;
  char pending_video[LA_VIDEO_BYTES] = "";
  bool playing = false;
  bool reading_save = false;  // the world being loaded is a saved game, not a package scene
  lx_native_fn kept[6] = {};  // the game's factory, start, load, save, world load, restart
};
Live &live();

enum Kept { kKeptFactory, kKeptStart, kKeptLoad, kKeptSave, kKeptWorldLoad, kKeptRestart };

// A message on channel "custom-level" under the level's budget of 63.
void message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Guest helpers: a handle's object (0 when none), whether it has physics, the player.
uint32_t object_of(uint32_t handle);
bool has_physics(uint32_t object);
uint32_t datum(uint32_t slot);
// A placed object's position and orientation.
bool placement(uint32_t object, float position[3], float orientation[4]);
// The game's motion request of a 64-byte record (16 words) built on the guest stack.
void motion_request(const uint32_t words[16]);
// The game's teleport of the object of handle to a destination; type names the messages.
bool teleport(uint32_t handle, const Destination &d, int type);
// Writes the time scale and notes it.
void write_speed();

Record *record_of(uint32_t object);
void start_action(Record &record);
// The player's AI type (type 113); the first new value, -2 when no part changed.
int32_t set_player_ai(int32_t requested);
void undo_player_ai();

// Media: the swap of an animated mesh's texture, and the undo at a level load.
int swap_texture(uint32_t handle, int32_t material, int32_t frame);
void undo_swaps();
// Whether the video exists in the package or the game's folder.
bool video_present(const char *name);
void media_reset();

// The tables undone at a level load.
void undo_tables();
void set_fire_count(uint32_t handle, int32_t count);
void reset_state();

}  // namespace level_actions
