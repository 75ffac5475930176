// The address-table slots (dvh_gva) of the game functions and data that the game fixes replace,
// call or read.
#pragma once

enum fixes_slot_t {
  FIXES_SLOT_DISK_CHECK = 4,        // the start-up check for 100 MB of free disk space
  FIXES_SLOT_SAVE_LIST = 8,         // the Save dialog's list filling (one argument: the list)
  FIXES_SLOT_FRAME_CURSOR = 31,     // the game's call of GetCursorPos once per frame
  FIXES_SLOT_VIDEO_PLAY = 34,       // CVideoWnd::Play (one argument: the file name)
  FIXES_SLOT_VOCAL_ENTRY = 46,      // the AI vocal table's lookup (dinosaur, vocal; stdcall)
  FIXES_SLOT_STOW_CHOOSER = 69,     // the stow-slot chooser (method of the player)
  FIXES_SLOT_STOW = 72,             // the stow handler (method of the player; the input record)
  FIXES_SLOT_TERRAIN_UPDATE = 92,   // CQuadRootTIN::Update
  FIXES_SLOT_CAMERA_SET = 119,      // the camera's set-properties (the 88-byte record)
  FIXES_SLOT_OBJECT_LOAD = 151,     // a scene object's loading (its read position in eax)
  FIXES_SLOT_NEW = 156,             // the game's operator new (cdecl, the byte count)
  FIXES_SLOT_SAVE_DIALOG = 179,     // the Save dialog's method table
  FIXES_SLOT_SCENE_VERSION = 238,   // the version of the scene file being read (32-bit)
  FIXES_SLOT_SHADOWS = 244,         // the object-shadow table
  FIXES_SLOT_SOUNDS = 255,          // the sound manager
  FIXES_SLOT_SOUND_EMPTY = 256,     // the collision-sound tree's empty node
  FIXES_SLOT_TEXTS = 270,           // pointer to the on-screen text system
  FIXES_SLOT_TERRAIN = 273,         // the terrain object
  FIXES_SLOT_FOG_COLOR_COPY = 308,  // a colour kept equal to the fog colour
  FIXES_SLOT_FOG_COLOR = 312,       // the fog colour
  FIXES_SLOT_DETAIL = 319,          // pointer to the object-detail record
  FIXES_SLOT_FOG_TABLES = 320,      // the fog descriptors (the first begins 36 bytes before)
  FIXES_SLOT_SCREEN = 340,          // pointer to the game's screen record
  FIXES_SLOT_CLOCK = 343,           // the simulation clock (float seconds)
  FIXES_SLOT_WORLD = 345,           // pointer to the world (its main camera at 0x14)
};
