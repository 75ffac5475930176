// The address-table slots (dvh_gva) of the game functions and data the in-game tools read and
// call, and the byte offsets of the game objects' fields and methods they use.
#pragma once

enum {
  TOOLS_SLOT_LOAD_ERROR = 14,         // the error routine after a failed direct load (cdecl: code)
  TOOLS_SLOT_DIRECT_LOAD = 15,        // the main screen's direct load (thiscall: scene name)
  TOOLS_SLOT_DIRECT_LOAD_MAY = 20,    // the main screen's test whether a direct load may start
  TOOLS_SLOT_BEFORE_TELEPORT = 125,   // called before a teleport (no arguments; non-zero: success)
  TOOLS_SLOT_FIND_BY_NAME = 136,      // find-object-by-name (cdecl: name, 0, 1; a handle)
  TOOLS_SLOT_OBJECT_OF_HANDLE = 142,  // the world's object-from-handle method
  TOOLS_SLOT_DEFERRED_LOAD = 143,     // CWorld::DeferredLoad (thiscall on the world: scene name)
  TOOLS_SLOT_PLACEMENT_SET = 150,     // the placement setter (thiscall: placement, object)
  TOOLS_SLOT_CAMERA_ATTACH = 152,     // the camera's re-attach function (thiscall, no arguments)
  TOOLS_SLOT_AFTER_TELEPORT = 155,    // called after a teleport (cdecl: 2; non-zero: success)
  TOOLS_SLOT_SPEED_TAG = 210,         // the method table of the player's speed record
  TOOLS_SLOT_MAIN_SCREEN = 249,       // the main screen object
  TOOLS_SLOT_SCENE_FILE = 250,        // the current scene file name (a guest string)
  TOOLS_SLOT_AI_SYSTEM = 251,         // the variable holding the AI system object
  TOOLS_SLOT_INFINITE_AMMO = 257,     // the infinite-ammo word (bits 8-15)
  TOOLS_SLOT_PLAYER = 268,            // the variable holding the player object
  TOOLS_SLOT_HINT = 269,              // the current hint number (i32)
  TOOLS_SLOT_JUMP_STATE = 282,        // the player's jump-state word (bits 8-15 at a jump start)
  TOOLS_SLOT_JUMP_SCALE = 286,        // the jump take-off speed scale (f32)
  TOOLS_SLOT_WORLD = 345,             // the variable holding the world object
};

// Method-table byte offsets of the game objects' methods.
enum {
  TOOLS_METHOD_PLACEMENT = 6 * 4,  // the address of the object's placement (argument: scratch)
  TOOLS_METHOD_MOVE = 14 * 4,      // moves the object (placement address, 0)
  TOOLS_METHOD_SAMPLE = 127 * 4,   // the player: 0 while the player can be sampled
};

// Field offsets.
enum {
  TOOLS_WORLD_CAMERA = 20,     // the world's camera object
  TOOLS_WORLD_BUSY = 56,       // a world-state byte
  TOOLS_CAMERA_FOLLOWS = 80,   // the object the camera follows
  TOOLS_CAMERA_VIEW = 48,      // the camera's current view placement (28 bytes)
  TOOLS_PLACEMENT_BYTES = 28,  // position f32[3], rotation f32[4]
};
