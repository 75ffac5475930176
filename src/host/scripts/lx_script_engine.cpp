/*
 * Connects level scripts with the running game in both directions. The table from
 * script_engine_fill lets scripts find instances by handle, read and change them, show text and
 * load textures; most of its functions read guest memory at fixed offsets or call translated game
 * functions through dvh_gva. In return, the overrides and the two lift hooks report bites, feints
 * and jumps, and the key and input functions pass on the player's controls. S keeps what must last
 * between those calls. script_engine_install has to run before the session is created, and guest
 * calls need an attached guest thread.
 */
#include "lx_script_engine.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_level_scripts.h"
#include "dvh_picture.h"
#include "fixes_guest.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "level_actions.h"
#include "lx_contract.h"
#include "lx_features.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace {

// Guest-address slots of the game's objects and functions.
enum : uint32_t {
  kSlotBite = 60,
  kSlotFeint = 61,
  kSlotSay = 73,
  kSlotJumpVoice = 101,
  kSlotShowText = 78,
  kSlotEndText = 79,
  kSlotNameToHandle = 136,
  kSlotInstanceByHandle = 142,
  kSlotHeadPosition = 153,
  kSlotPlayer = 268,
  kSlotAISystem = 251,
  kSlotTextSystem = 270,
  kSlotJumpZ = 286,
  kSlotScreen = 340,
  kSlotSimTime = 343,
  kSlotWorld = 345,
};

// The engine classes by the slot of their method table, in the order they are tested.
const struct {
  uint32_t slot;
  const char *name;
} kTypes[] = {{202, "CInstance"}, {222, "CBoundaryBox"}, {197, "CEntity"}, {221, "CAnimate"},
              {223, "CAnimal"},   {199, "CPlayer"},      {198, "CPlayer"}, {196, "CGun"}};

struct {
  lx_native_fn bite, feint, jump_voice;  // the translated originals
  dvh_script_engine_t table;
  // Set while jump_value waits for lift_hook_004F0C00, which uses it up.
  uint32_t jump_pending;
  float jump_value;
  uint32_t keys[8];
  // Bit i belongs to keys[i]. held follows the key's state, while pressed gathers new presses
  // until script_engine_input has passed them on.
  uint32_t held, pressed;
} S;

bool Read(uint32_t address, uint32_t *value) {
  return address && guest_read32(address, value);
}
float ReadFloat(uint32_t address) {
  uint32_t bits = 0;
  float f;
  guest_read32(address, &bits);
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
// The 32-bit datum at a slot's address (a global of the game).
uint32_t Datum(uint32_t slot) {
  // dvh_gva gives the address of the global, so one more read reaches its value. Function and
  // method-table slots are used without that read.
  uint32_t value = 0;
  return Read(dvh_gva[slot], &value) ? value : 0;
}

// Asks the game's world object, by a thiscall with the handle as its one stack argument. The
// answer is 0 for handle 0, without a world, or when the slot holds no translated function.
// Nothing is cached: each use looks the handle up again, so an instance address is not kept from
// one script call to the next.
uint32_t InstanceOf(uint32_t handle) {
  const uint32_t world = Datum(kSlotWorld);
  uint32_t instance = 0;
  if (!handle || !world || !guest_call(dvh_gva[kSlotInstanceByHandle], world, &handle, 1, 0, &instance))
    return 0;
  return instance;
}

// The class name of an instance: "unknown" outside the table, null when its word is unreadable.
const char *ClassOf(uint32_t instance) {
  uint32_t table = 0;
  if (!Read(instance, &table)) return nullptr;
  // An instance's first word is its method table, which identifies the class. Slots with address 0
  // are passed over, or an instance whose first word is 0 would match them.
  for (const auto &type : kTypes)
    if (dvh_gva[type.slot] && dvh_gva[type.slot] == table) return type.name;
  return "unknown";
}

// A null name matches nothing, so an instance with an unreadable method table fails every class
// test.
bool Is(const char *name, std::initializer_list<const char *> classes) {
  for (const char *c : classes)
    if (name && std::strcmp(name, c) == 0) return true;
  return false;
}

// The instance of a handle when its class is one of `classes`, else 0.
uint32_t InstanceOfClass(uint32_t handle, std::initializer_list<const char *> classes) {
  const uint32_t instance = InstanceOf(handle);
  return instance && Is(ClassOf(instance), classes) ? instance : 0;
}

bool ReadFloats(uint32_t address, float *out, int count) {
  if (!guest_readable(address, 4 * count)) return false;
  for (int i = 0; i < count; ++i) out[i] = ReadFloat(address + 4 * i);
  return true;
}

const char *NativeType(void *, uint32_t handle) {
  const uint32_t instance = InstanceOf(handle);
  return instance ? ClassOf(instance) : nullptr;
}

uint32_t Find(void *, const char *name) {
  const size_t length = name ? std::strlen(name) : 0;
  if (length < 1 || length > 255) return 0;
  const uint32_t buffer = guest_scratch(2, 256);
  if (!buffer || !guest_writable(buffer, static_cast<uint32_t>(length + 1))) return 0;
  // Copies whole words, terminator included, with the last one padded by zeros: a 5-letter name
  // has 6 bytes and is written as 8. At the limit of 255 letters the copy fills the 256-byte
  // buffer exactly.
  for (size_t i = 0; i <= length; i += 4) {
    uint32_t word = 0;
    std::memcpy(&word, name + i, std::min<size_t>(4, length + 1 - i));
    guest_write32(buffer + static_cast<uint32_t>(i), word);
  }
  const uint32_t args[3] = {buffer, 0, 1};
  uint32_t handle = 0;
  if (!guest_call(dvh_gva[kSlotNameToHandle], 0, args, 3, 1, &handle)) return 0;
  // A handle is passed on only if the world still resolves it to an instance.
  return handle && InstanceOf(handle) ? handle : 0;
}

int Placement(void *, uint32_t handle, int32_t box, float position[3], float rotation[4]) {
  uint32_t o = InstanceOf(handle);
  if (!o) return 0;
  // A negative box asks for the instance itself. Boxes 0 to 7 are pointers from 0xAC on (box 7 at
  // 0xC8), read only for the three classes named here; o then becomes the box, and an empty entry
  // ends as 0 below.
  if (box >= 0) {
    if (box > 7 || !Is(ClassOf(o), {"CAnimate", "CAnimal", "CPlayer"}) ||
        !Read(o + 0xAC + 4 * static_cast<uint32_t>(box), &o))
      return 0;
  }
  // The 28 bytes are three position floats at 0x30 followed by four rotation floats at 0x3C,
  // ending at 0x4C.
  if (!o || !guest_readable(o + 0x30, 28)) return 0;
  ReadFloats(o + 0x30, position, 3);
  ReadFloats(o + 0x3C, rotation, 4);
  return 1;
}

int HeadPosition(void *, uint32_t handle, float position[3]) {
  const uint32_t animal = InstanceOfClass(handle, {"CAnimal"});
  if (!animal) return 0;
  const uint32_t saved = g_esp;
  // The game function writes its result through a pointer, so 12 bytes for three floats are set
  // aside on the guest stack. g_esp is lowered first so that the call's own pushes land below
  // them, and the floats are read before g_esp is put back.
  const uint32_t out = saved - 12;
  g_esp = out;
  const bool called = guest_call(dvh_gva[kSlotHeadPosition], animal, &out, 1, 0, nullptr);
  const bool read = called && ReadFloats(out, position, 3);
  g_esp = saved;
  return read ? 1 : 0;
}

int Teleport(void *, uint32_t handle, const float *position, const float *orientation) {
  return level_actions_teleport(handle, position, orientation);
}
int FixedVelocity(void *, uint32_t handle, const float *velocity, int32_t milliseconds, int32_t keep) {
  return level_actions_fixed_velocity(handle, velocity, milliseconds, keep);
}

float SimTime(void *) {
  uint32_t bits = 0;
  float f = 0;
  if (Read(dvh_gva[kSlotSimTime], &bits)) std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t Player(void *) {
  const uint32_t player = Datum(kSlotPlayer);
  uint32_t handle = 0;
  return player && Read(player + 0x2C, &handle) ? handle : 0;
}

uint32_t HeldObject(void *, uint32_t handle) {
  const uint32_t player = InstanceOfClass(handle, {"CPlayer"});
  uint32_t held = 0, held_handle = 0;
  return player && Read(player + 0xE34, &held) && Read(held + 0x2C, &held_handle) ? held_handle : 0;
}

int Health(void *, uint32_t handle, float *health, int32_t *dead) {
  const uint32_t o = InstanceOfClass(handle, {"CAnimate", "CAnimal", "CPlayer"});
  if (!o || !guest_readable(o + 0x50, 4)) return 0;
  uint32_t answer = 0;
  // Calls the method at byte offset 0x1FC, entry 127 of the object's own table, so a derived class
  // answers with its own version. Only the low byte of eax counts as the answer; the upper bytes
  // are masked off.
  if (!guest_call_virtual(o, 0x1FC, nullptr, 0, &answer)) return 0;
  *health = ReadFloat(o + 0x50);
  *dead = (answer & 0xFF) != 0;
  return 1;
}

int GunAmmo(void *, uint32_t handle, int32_t *ammo, int32_t *largest) {
  const uint32_t gun = InstanceOfClass(handle, {"CGun"});
  uint32_t maximum = 0, rounds = 0;
  if (!gun || !guest_readable(gun + 0x68, 8) || !Read(gun + 0x68, &maximum) || !Read(gun + 0x6C, &rounds))
    return 0;
  *ammo = static_cast<int32_t>(rounds);
  *largest = static_cast<int32_t>(maximum);
  return 1;
}

int SetGunAmmo(void *, uint32_t handle, int32_t ammo, int32_t largest) {
  const uint32_t gun = InstanceOfClass(handle, {"CGun"});
  // Keeps 0 <= ammo <= largest, so 7 rounds with a largest of 6 change nothing. Both words are
  // checked as writable up front, which avoids storing one without the other.
  if (!gun || !guest_writable(gun + 0x68, 8) || ammo < 0 || largest < ammo) return 0;
  guest_write32(gun + 0x68, static_cast<uint32_t>(largest));
  guest_write32(gun + 0x6C, static_cast<uint32_t>(ammo));
  return 1;
}

// Whether `text` is the handle of a text being shown (node + 8), within 256 nodes.
bool Shown(uint32_t system, uint32_t text) {
  // The texts form a ring: the word at system + 0x54 points to the head, and each node starts with
  // the address of the next. Coming back to the head means the text is not there, and the limit of
  // 256 ends the walk on a damaged ring that never returns.
  uint32_t head = 0, node = 0;
  if (!Read(system + 0x54, &head) || !Read(head, &node)) return false;
  for (int passed = 0; passed < 256; ++passed) {
    if (!node || node == head) return false;
    if (node + 8 == text) return true;
    if (!Read(node, &node)) return false;
  }
  return false;
}

uint32_t ShowText(void *, const char *text, uint32_t format, uint32_t colour, uint32_t previous,
                  uint32_t type, float seconds) {
  const uint32_t system = Datum(kSlotTextSystem);
  const uint32_t buffer = guest_scratch(2, 1024);
  const size_t length = text ? std::strlen(text) : 0;
  // 1023 characters and the terminator fill the 1024-byte buffer. A previous text must still be in
  // the ring, because its handle is an address inside a node and would be stale once that text is
  // gone.
  if (!system || !buffer || !text || length > 1023 || (previous && !Shown(system, previous))) return 0;
  for (size_t i = 0; i <= length; i += 4) {
    uint32_t word = 0;
    std::memcpy(&word, text + i, std::min<size_t>(4, length + 1 - i));
    if (!guest_write32(buffer + static_cast<uint32_t>(i), word)) return 0;
  }
  // Guest arguments are 32-bit words, so the float goes over as its bits, 1.0 as 0x3F800000; a
  // plain conversion would pass the integer 1.
  uint32_t seconds_bits;
  std::memcpy(&seconds_bits, &seconds, sizeof seconds_bits);
  const uint32_t args[6] = {buffer, seconds_bits, format & 0x21F, colour & 0xFFFFFF, previous, type};
  uint32_t shown = 0;
  return guest_call(dvh_gva[kSlotShowText], system, args, 6, 0, &shown) ? shown : 0;
}

uint32_t TextEnd(void *, uint32_t type) {
  const uint32_t system = Datum(kSlotTextSystem);
  uint32_t end = 0;
  return system && guest_call(dvh_gva[kSlotEndText], system, &type, 1, 0, &end) ? end : 0;
}

uint8_t *LoadTexture(void *, const char *name, uint32_t *width, uint32_t *height) {
  // Names must stay relative: a leading slash, a colon or ".." anywhere is refused. The limit of
  // 247 leaves room for a four-letter suffix.
  if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':') ||
      std::strstr(name, "..") || std::strlen(name) > 247)
    return nullptr;
  const char *base = name;
  // Only the part after the last slash decides whether there is an extension, so "ui.v2/icon"
  // still has the suffixes tried while "ui/icon.tga" is looked up only as written.
  for (const char *p = name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const bool has_dot = std::strchr(base, '.') != nullptr;
  for (const char *suffix : {"", ".tga", ".dds", ".bmp"}) {
    if (*suffix && has_dot) break;
    const std::string candidate = std::string(name) + suffix;
    char host[1024];
    if (!dvh_custom_level_find_in_game(candidate.c_str(), host, sizeof host) &&
        !dvh_custom_level_find(candidate.c_str(), host, sizeof host))
      continue;
    dvh_picture picture;
    // A file that is found but cannot be decoded does not end the search; the next suffix gets its
    // turn.
    if (!dvh_picture_load(host, &picture)) continue;
    const size_t bytes = size_t{picture.width} * picture.height * 4;
    auto *texels = static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1));
    if (texels) {
      // The decoder gives blue, green, red, alpha; the scripts' textures hold red, green, blue, alpha.
      for (size_t i = 0; i < bytes; i += 4) {
        texels[i] = picture.pixels[i + 2];
        texels[i + 1] = picture.pixels[i + 1];
        texels[i + 2] = picture.pixels[i];
        texels[i + 3] = picture.pixels[i + 3];
      }
      *width = picture.width;
      *height = picture.height;
    }
    dvh_picture_free(&picture);
    return texels;
  }
  return nullptr;
}

int ScreenSize(void *, uint32_t *width, uint32_t *height) {
  const uint32_t screen = Datum(kSlotScreen);
  uint32_t w = 0, h = 0;
  if (!screen || !Read(screen + 8, &w) || !Read(screen + 12, &h) || w < 1 || w > 16384 || h < 1 || h > 16384)
    return 0;
  *width = w;
  *height = h;
  return 1;
}

int HeadRotation(void *, uint32_t handle, float rotation[4]) {
  const uint32_t player = InstanceOfClass(handle, {"CPlayer"});
  return player && ReadFloats(player + 0xD88, rotation, 4) ? 1 : 0;
}

int Say(void *, uint32_t handle, uint32_t sample) {
  const uint32_t player = InstanceOfClass(handle, {"CPlayer"});
  return player && sample && guest_call(dvh_gva[kSlotSay], player, &sample, 1, 0, nullptr) ? 1 : 0;
}

void WriteFloat(uint32_t address, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  guest_write32(address, bits);
}
// The handle of an instance, 0 when there is none or it is unreadable.
uint32_t HandleOf(uint32_t instance) {
  uint32_t handle = 0;
  return instance && Read(instance + 0x2C, &handle) ? handle : 0;
}

// The animal whose brain the AI system is processing, 0 unless its records agree.
uint32_t ActingAnimal() {
  const uint32_t ai = Datum(kSlotAISystem);
  uint32_t brain = 0, animal = 0, back = 0;
  // Follows the AI system to its current brain and on to the animal, then demands that the
  // animal's word at 0xDC points back to that brain. A half-updated or outdated pair therefore
  // gives 0 and no script is told.
  if (!ai || !Read(ai + 0x31B8, &brain) || !brain || !Read(brain + 0x11C, &animal) || !animal) return 0;
  if (!Is(ClassOf(animal), {"CAnimal"}) || !Read(animal + 0xDC, &back) || back != brain) return 0;
  return animal;
}

// The AI's bite or feint action: the original acts, then the attacker's script hears of it.
void Act(lx_native_fn original, int feint) {
  uint32_t action = 0;
  // At entry the return address lies at g_esp and the first argument, the action, above it. The
  // action and the acting animal are both fetched before the original runs, since its return and
  // its effects may leave neither in place.
  if (g_alias_entry || !dvh_custom_level_active() || !Read(g_esp + 4, &action) || !action) return original();
  const uint32_t animal = ActingAnimal();
  original();
  // The 84 bytes reach from 0x2EC to 0x340 and so cover all fields read here, the last being the
  // target at 0x33C.
  if (!animal || !guest_readable(action + 0x2EC, 84)) return;
  const float position[3] = {ReadFloat(action + 0x2EC), ReadFloat(action + 0x2F0), ReadFloat(action + 0x2F4)};
  uint32_t target = 0;
  Read(action + 0x33C, &target);
  dvh_level_scripts_act_bite(HandleOf(animal), target ? HandleOf(target) : 0, position, feint,
                             ReadFloat(action + 0x304));
}
void BiteAct() {
  Act(S.bite, 0);
}
void FeintAct() {
  Act(S.feint, 1);
}

// The player's jump vocal: the player's script hears of the jump before the game's vocal.
void JumpVoice() {
  if (!g_alias_entry && dvh_custom_level_active())
    if (const uint32_t player = Datum(kSlotPlayer)) dvh_level_scripts_jump(HandleOf(player));
  S.jump_voice();
}

bool Replace(uint32_t slot, lx_native_fn fn, lx_native_fn *original) {
  return fixes::replaceable(slot) && guest_override_install(dvh_gva[slot], fn, original) != 0;
}

// Left and right Shift, Control and Alt count as the keys themselves.
uint32_t Fold(uint32_t vk) {
  if (vk == 0xA0 || vk == 0xA1) return 0x10;
  if (vk == 0xA2 || vk == 0xA3) return 0x11;
  if (vk == 0xA4 || vk == 0xA5) return 0x12;
  return vk;
}

}  // namespace

extern "C" {

void script_engine_configure(const int32_t keys[8]) {
  // Codes are stored as given but compared with folded ones, so a Shift binding must be 0x10, not
  // 0xA0 or 0xA1. A 0 leaves the command unbound.
  for (int i = 0; i < 8; ++i) S.keys[i] = keys ? static_cast<uint32_t>(keys[i]) : 0;
}

const dvh_script_engine_t *script_engine_fill(void) {
  // The values are matched to the members by position, so their order must follow
  // dvh_script_engine_t. The table lives in S, which keeps the returned pointer valid after this
  // call.
  S.table = {nullptr, NativeType,  Find,       Placement,    HeadPosition, Teleport,   FixedVelocity,
             SimTime, Player,      HeldObject, Health,       GunAmmo,      SetGunAmmo, ShowText,
             TextEnd, LoadTexture, ScreenSize, HeadRotation, Say};
  return &S.table;
}

void script_engine_install(void) {
  if (!dvh_custom_level_active()) return;
  // A session takes the table when it is created, so one opened before this call does not get it.
  dvh_level_scripts_set_engine(script_engine_fill());
  // A restart through the level actions begins and readies the scripts as a level load does.
  static const level_actions_scripts_t scripts = {level_session_source, dvh_level_scripts_begin,
                                                  dvh_level_scripts_ready, dvh_level_scripts_step};
  level_actions_set_scripts(&scripts);
  if (!Replace(kSlotBite, BiteAct, &S.bite) || !Replace(kSlotFeint, FeintAct, &S.feint))
    lx_log("custom-level",
           "warning: the AI's bite and feint actions could not be hooked: OnActBite is not called");
  if (!Replace(kSlotJumpVoice, JumpVoice, &S.jump_voice))
    lx_log("custom-level", "warning: the player's jump vocal could not be hooked: OnJump is not called");
}

// The player's control step: the player's script scales the speed and the jump it asks for.
void lift_hook_00455C9E(void) {
  // Cleared before any early return, so a factor from an earlier step cannot reach a later jump.
  S.jump_pending = 0;
  // The 140 bytes start at ebp - 0x118 and end at ebp - 0x8C, which takes in the three locals used
  // below: the speed at -0x104, the jump request at -0x94 and its factor at -0x90.
  if (!dvh_custom_level_active() || !dvh_level_scripts_drives_player() || !guest_readable(g_ebp - 0x118, 140))
    return;
  const uint32_t player = Datum(kSlotPlayer);
  if (!player) return;
  const uint32_t handle = HandleOf(player);
  const float speed = ReadFloat(g_ebp - 0x104);
  const float scaled = dvh_level_scripts_speed_factor(handle, speed);
  if (!(scaled == speed)) WriteFloat(g_ebp - 0x104, scaled);
  if (ReadFloat(g_ebp - 0x94) == 0.0f) return;
  const float factor = dvh_level_scripts_jump_factor(handle);
  S.jump_value = factor;
  // Negative, infinite and NaN factors fail this test; the game's own jump value then stays in
  // force.
  if (factor >= 0.0f && factor <= FLT_MAX) {
    S.jump_pending = 1;
    WriteFloat(g_ebp - 0x90, factor);
  }
}

// The jump hand-off has just set the jump request's third float to 1.0: the step's factor holds.
void lift_hook_004F0C00(void) {
  if (!S.jump_pending || !dvh_custom_level_active()) return;
  S.jump_pending = 0;
  // The slot's address is that of the float itself, so it is written directly without going
  // through Datum.
  if (dvh_gva[kSlotJumpZ]) WriteFloat(dvh_gva[kSlotJumpZ], S.jump_value);
}

int32_t script_engine_key(int32_t vk, int32_t down, int32_t repeat) {
  if (!dvh_custom_level_active()) return 0;
  const uint32_t mask = dvh_level_scripts_user_commands();
  const uint32_t key = Fold(static_cast<uint32_t>(vk));
  // A script that holds the modal mode hears every key, whether or not it uses a user command.
  if (mask == 0 && !dvh_level_scripts_modal()) return 0;
  // There is no early exit on a match, so one key bound to two commands sets both bits. A press
  // counts as new only if it is no repeat and the command was not already held.
  for (int i = 0; i < 8; ++i) {
    if (!((mask >> i) & 1) || S.keys[i] == 0 || S.keys[i] != key) continue;
    const uint32_t bit = 1u << i;
    if (down && !repeat && !(S.held & bit)) S.pressed |= bit;
    if (down)
      S.held |= bit;
    else
      S.held &= ~bit;
  }
  return dvh_level_scripts_key(static_cast<int>(key), down, host_key_held(0x10), host_key_held(0x11),
                               host_key_held(0x12));
}

void script_engine_input(uint32_t record) {
  const bool active = dvh_custom_level_active();
  if (!active || dvh_level_scripts_user_commands() == 0) S.held = S.pressed = 0;
  // An unreadable record leaves S.pressed as it is, so a gathered press waits for the next input.
  if (!active || !guest_readable(record, 28)) return;
  uint32_t x = 0, y = 0;
  guest_read32(record + 12, &x);
  guest_read32(record + 16, &y);
  dvh_script_input_t input{S.held, S.pressed, 0, 0};
  std::memcpy(&input.move_x, &x, sizeof x);
  std::memcpy(&input.move_y, &y, sizeof y);
  // Each press is delivered once. A key pressed and released between two inputs still shows here,
  // since its release clears only the held bit.
  S.pressed = 0;
  int32_t out[2] = {0, 0};
  dvh_level_scripts_input(&input, out);
  if (!out[0]) return;
  // A modal script takes the player's input: the words at 12 to 24, movement among them, are
  // zeroed. Those at 4 and 8 are zeroed too unless the script's answer is nonzero.
  for (uint32_t offset : {12u, 16u, 20u, 24u}) guest_write32(record + offset, 0);
  if (!out[1])
    for (uint32_t offset : {4u, 8u}) guest_write32(record + offset, 0);
}

}  // extern "C"
