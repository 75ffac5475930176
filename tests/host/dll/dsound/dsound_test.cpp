// DirectSound through its import thunk and method tables, over the real mixer and the null
// output: the row and the method table, refusals, Lock, the primary's format, deferred 3D, a
// duplicate outliving its source, and shutdown followed by a fresh install.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "dsound_fixture.h"
#include "dvh_temp_folder.h"
#include "hle_rows.h"
#include "lx_crash.h"

namespace dstest {
namespace {

// Drives a DirectSound layer as a game would, through guest addresses and numbered methods, and
// checks both the returned codes and the sound that comes out. The fixture installs a null output
// before a test body runs; creating a device opens that output, and buffers made on the device
// become voices of the shared mixer. Tests write samples through Lock and then pull frames from
// the mixer themselves, so cursors and levels can be compared with exact numbers. The mixer exists
// only between a successful creation and a shutdown, so mix() must stay inside that span. The null
// output's record counts opens, closes and rate changes.
constexpr uint8_t k_guid_null[16] = {};
constexpr uint8_t k_default_playback[16] = {0x00, 0x00, 0xF0, 0xDE, 0x6D, 0x9C, 0xED, 0x47,
                                            0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03};
// Differs from the default playback GUID in its first byte alone, so a comparison that skips that
// byte would accept it.
constexpr uint8_t k_other_device[16] = {0x01, 0x00, 0xF0, 0xDE, 0x6D, 0x9C, 0xED, 0x47,
                                        0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03};
// The three interface IDs below differ only in their first byte (0x86, 0x84, 0x83), so a swapped
// byte would ask for a different interface.
constexpr uint8_t k_iid_3d_buffer[16] = {0x86, 0xFA, 0x9A, 0x27, 0x81, 0x49, 0xCE, 0x11,
                                         0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60};
constexpr uint8_t k_iid_3d_listener[16] = {0x84, 0xFA, 0x9A, 0x27, 0x81, 0x49, 0xCE, 0x11,
                                           0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60};
constexpr uint8_t k_iid_directsound[16] = {0x83, 0xFA, 0x9A, 0x27, 0x81, 0x49, 0xCE, 0x11,
                                           0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60};

constexpr uint32_t k3d = DSBCAPS_CTRL3D, kVolume = DSBCAPS_CTRLVOLUME, kFrequency = DSBCAPS_CTRLFREQUENCY;

class Dsound : public GuestFixture, public GuestCalls {
 protected:
  // The output must be chosen before a test creates its first device, because that creation opens
  // it. The record is cleared here as well, so a test that wants the open refused has to set that
  // after SetUp.
  void SetUp() override {
    start(k_rows, 1);
    t_site = lx_site_cache_t{};
    mem.init();
    *null_audio_record() = audio_null_record_t{};
    lx_dsound_set_output(null_audio_backend());
    lx_dsound_set_headless(0);
  }
  // The layer is shut down while the null output is still selected; the output is deselected next,
  // and the guest environment goes last because the layer's objects live in it.
  void TearDown() override {
    hle_dsound_shutdown();
    lx_dsound_set_output(nullptr);
    GuestFixture::TearDown();
  }
  uint32_t rd32(uint32_t va) { return mem.rd32(va); }
  // Uses EXPECT, since ASSERT needs a function returning void. After a failed creation the caller
  // still receives whatever the out cell holds.
  uint32_t device() {
    const uint32_t out = mem.alloc(4);
    EXPECT_EQ(create(0, out, 0), DS_OK);
    return rd32(out);
  }
  // CreateSoundBuffer's result; the buffer in *buffer.
  uint32_t make(uint32_t dev, uint32_t flags, uint32_t bytes, uint32_t wave, uint32_t *buffer) {
    const uint32_t out = mem.alloc(4);
    // The trailing 0 is the outer object: no aggregation. The same three-argument shape serves
    // primaries and secondaries; the description decides which is made.
    const uint32_t hr = com(dev, DEV_CREATE_BUFFER, {mem.desc(flags, bytes, wave), out, 0});
    *buffer = rd32(out);
    return hr;
  }
  // The wave is PCM (tag 1) at 22,050 Hz, the rate the output opens at, so until the output's rate
  // or the buffer's frequency changes, one output frame consumes one buffer frame.
  uint32_t secondary(uint32_t dev, uint32_t flags, uint32_t bytes, uint16_t channels = 1,
                     uint16_t bits = 16) {
    uint32_t b = 0;
    EXPECT_EQ(make(dev, flags, bytes, mem.wave(1, channels, 22050, bits), &b), DS_OK);
    return b;
  }
  // A primary is described with no size and no format; the refusal table shows that giving either
  // is an error.
  uint32_t primary(uint32_t dev, uint32_t flags = 0) {
    uint32_t b = 0;
    EXPECT_EQ(make(dev, DSBCAPS_PRIMARYBUFFER | flags, 0, 0, &b), DS_OK);
    return b;
  }
  // Fills a 16-bit mono buffer with one value through Lock and Unlock, as the game does.
  void fill(uint32_t buffer, uint32_t bytes, int16_t value) {
    // The second pointer and length are passed as null: a lock from offset 0 that covers at most
    // the whole buffer cannot wrap, so there is no second part to report.
    const uint32_t p1 = mem.alloc(4), n1 = mem.alloc(4);
    ASSERT_EQ(com(buffer, BUF_LOCK, {0, bytes, p1, n1, 0, 0, 0}), DS_OK);
    int16_t *samples = static_cast<int16_t *>(gm_ptr(rd32(p1), rd32(n1)));
    // n1 is in bytes and a sample takes two, so 4000 bytes give 2000 writes.
    for (uint32_t i = 0; i < rd32(n1) / 2; ++i) samples[i] = value;
    ASSERT_EQ(com(buffer, BUF_UNLOCK, {rd32(p1), rd32(n1), 0, 0}), DS_OK);
  }
  uint32_t status(uint32_t buffer) {
    const uint32_t out = mem.alloc(4);
    EXPECT_EQ(com(buffer, BUF_GET_STATUS, {out}), DS_OK);
    return rd32(out);
  }
  // Returns interleaved stereo: frame f is out[2 * f] on the left and out[2 * f + 1] on the right.
  // Each call also moves the playing buffers on, so the order of mix() and position queries
  // matters.
  static std::vector<float> mix(uint32_t frames) {
    std::vector<float> out(2 * frames);
    audio_mixer_mix(dsound_compat_mixer(), out.data(), frames);
    return out;
  }
  // Guest memory for out cells, descriptions, formats and GUIDs; the layer takes guest addresses,
  // so host locals cannot be passed in their place.
  GuestArea mem;
};

// Runs without the fixture, so the table queries and the unsupported-method answer must work with
// nothing installed.
TEST(DsoundRows, TheRowAndTheSeventyTwoMethods) {
  uint32_t count = 0;
  const hle_entry_t *rows = hle_dsound_table(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(rows[0].dll, "dsound.dll");
  EXPECT_STREQ(rows[0].name, "DirectSoundCreate");
  EXPECT_EQ(rows[0].fn, d_DirectSoundCreate);
  EXPECT_EQ(rows[0].argc, 3u);
  EXPECT_EQ(rows[0].conv, uint32_t(HLE_CALLEE_POPS));

  std::set<std::string> names;
  // Methods per interface, in interface order: device, buffer, 3D buffer, listener. They add up to
  // 11 + 21 + 21 + 18 = 71, and number 0 is kept for no method, which makes 72 numbers.
  const int interface_sizes[4] = {11, 21, 21, 18};
  int seen[4] = {};
  for (uint32_t n = 1; n < DSOUND_METHODS; ++n) {
    names.insert(dsound_method_name(n));
    const int i = dsound_method_interface(n);
    // The slot must equal the count of methods already seen for that interface, so numbers within
    // an interface follow its table order without gaps. Inserting a method in the middle would
    // shift the slots after it and fail here.
    EXPECT_EQ(dsound_method_slot(n), seen[i]++) << n;
    EXPECT_GE(dsound_method_words(n), 1u) << n;
    // The words include the object pointer, hence at least 1. Lock needs the most: the object and
    // seven arguments, 8 words.
    EXPECT_LE(dsound_method_words(n), 8u) << n;
  }
  EXPECT_EQ(names.size(), 71u) << "no name twice";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[i], interface_sizes[i]);
  // Numbers outside 1 to 71 get harmless answers instead of an index past the table: slot -1, name
  // "?", zero words.
  EXPECT_EQ(dsound_method_slot(0), -1);
  EXPECT_STREQ(dsound_method_name(72), "?");
  EXPECT_EQ(dsound_method_words(72), 0u);
  // Methods without a handler answer E_NOTIMPL at the gate, whatever their arguments.
  const uint32_t unsupported[] = {15, 17, 19, 20, 22, 28, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 49,
                                  51, 53, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 69, 70, 72, 400};
  // 31 real methods plus 72 and 400, which lie past the table and must be refused in the same way.
  // The count guards against an entry dropped from the list.
  EXPECT_EQ(sizeof unsupported / sizeof unsupported[0], 31u + 2);
  // The argument pointer is null, so the refusal has to come before any argument is read.
  for (uint32_t n : unsupported) EXPECT_EQ(dsound_compat_call(n, nullptr), DS_E_NOTIMPL) << n;
  // The match ignores case and the folder but needs the whole file name: a further suffix, as in
  // the next line, is another file.
  EXPECT_EQ(audio_is_dsound_library("C:\\WINDOWS\\SYSTEM\\DSOUND.DLL"), 1);
  EXPECT_EQ(audio_is_dsound_library("/x/dsound.dll.bak"), 0);
  EXPECT_EQ(audio_is_dsound_create("DirectSoundCreate"), 1);
  // An import by ordinal carries a small number where the name pointer would be. It has to be
  // recognised by value, because reading address 7 as a string would crash.
  EXPECT_EQ(audio_is_dsound_create(reinterpret_cast<const char *>(uintptr_t(7))), 0) << "an ordinal";
}

TEST_F(Dsound, DirectSoundCreateChecksItsArguments) {
  const uint32_t out = mem.alloc(4);
  struct Case {
    const char *what;
    uint32_t guid, outer, expected;
  } cases[] = {
      {"aggregation", 0, 0x500000, DSERR_NOAGGREGATION},
      {"another device", mem.guid(k_other_device), 0, DSERR_NODRIVER},
      {"GUID_NULL", mem.guid(k_guid_null), 0, DS_OK},
      {"the default playback device", mem.guid(k_default_playback), 0, DS_OK},
      {"no GUID", 0, 0, DS_OK},
  };
  for (const Case &c : cases) {
    // A non-zero filler in the out cell shows that a refusal writes 0 there; without it, a cell
    // that was already 0 would pass unnoticed.
    mem.wr32(out, 0x12345678);
    EXPECT_EQ(create(c.guid, out, c.outer), c.expected) << c.what;
    if (c.expected != DS_OK) {
      EXPECT_EQ(rd32(out), 0u) << c.what;
    } else {
      EXPECT_EQ(dsound_compat_is_device(rd32(out)), 1) << c.what;
    }
  }
  EXPECT_EQ(create(0, 0, 0), DS_E_INVALIDARG);
  EXPECT_EQ(null_audio_record()->opens, 1u) << "one output for every device";
  EXPECT_EQ(null_audio_record()->open_rate, 22050u);
  EXPECT_EQ(dsound_compat_vtables_complete(), 1);
  dsound_counts_t counts;
  dsound_compat_counts(&counts);
  // Three of the six calls succeed, and refused ones are not counted.
  EXPECT_EQ(counts.devices_created, 3u);
}

TEST_F(Dsound, RefusalsOfBadObjectsFormatsSizesAndFlags) {
  const uint32_t dev = device();
  const uint32_t buffer = secondary(dev, k3d, 4000);
  const uint32_t plain = secondary(dev, 0, 4000);
  const uint32_t out = mem.alloc(4);
  uint32_t sink = 0;
  // A device released so that its slot is taken again by a newer one: the old generation in
  // the newer object's handle no longer matches.
  const uint32_t stale = device();
  // The word after the object's first one is its handle: slot in the low 16 bits, generation in
  // the high 16. Reusing slot 2 at generation 1 would turn 0x00010002 into 0x00020002.
  const uint32_t old_handle = rd32(stale + 4);
  EXPECT_EQ(com(stale, DEV_RELEASE, {}), 0u);
  const uint32_t newer = device();
  const uint32_t new_handle = rd32(newer + 4);
  EXPECT_EQ(new_handle & 0xFFFF, old_handle & 0xFFFF) << "the same slot, taken again";
  EXPECT_EQ(new_handle >> 16, (old_handle >> 16) + 1);
  // Puts the outdated handle into a live object, so nothing but the generation is wrong. AddRef
  // returns a count rather than a result code, so its refusal is 0, while Compact can answer with
  // an error.
  mem.wr32(newer + 4, old_handle);
  EXPECT_EQ(com(newer, DEV_ADDREF, {}), 0u);
  EXPECT_EQ(com(newer, DEV_COMPACT, {}), DS_E_INVALIDARG);
  mem.wr32(newer + 4, new_handle);
  // The count goes from 1 to 2, which proves that the refused AddRef above did not touch it.
  EXPECT_EQ(com(newer, DEV_ADDREF, {}), 2u);

  // The calls are stored here and run later in table order on the same objects. That order carries
  // state: Compact expects the normal level, which holds because the earlier attempt to set level
  // 2 is refused. Each entry is meant to be wrong in one respect, so that its code points to one
  // check.
  struct Case {
    const char *what;
    std::function<uint32_t()> call;
    uint32_t expected;
  } cases[] = {
      {"a device method on a buffer", [&] { return com_via(dev, buffer, DEV_COMPACT, {}); }, DS_E_INVALIDARG},
      {"a device method on the 3D face",
       [&] {
         // An object's faces lie 8 bytes apart, and +8 is the 3D buffer. A live face of the wrong
         // interface must be refused just like a foreign object.
         return com_via(dev, buffer + 8, DEV_SET_LEVEL, {0, 2});
       },
       DS_E_INVALIDARG},
      {"a device's AddRef on a buffer", [&] { return com_via(dev, buffer, DEV_ADDREF, {}); }, 0},
      {"a buffer method on a device",
       [&] {
         return com_via(buffer, dev, BUF_PLAY, {0, 0, 0});
       },
       DS_E_INVALIDARG},
      {"a buffer's AddRef on a device", [&] { return com_via(buffer, dev, BUF_ADDREF, {}); }, 0},
      {"a buffer face that does not exist", [&] { return com_via(buffer, buffer + 24, BUF_STOP, {}); },
       DS_E_INVALIDARG},
      {"GetCaps", [&] { return com(buffer, BUF_GET_CAPS, {mem.alloc(20)}); }, DS_E_NOTIMPL},
      {"SetPan", [&] { return com(buffer, BUF_SET_PAN, {0}); }, DS_E_NOTIMPL},
      {"SetMaxDistance",
       [&] {
         return com(buffer + 8, B3D_SET_MAX_DISTANCE, {f32(10), 0});
       },
       DS_E_NOTIMPL},
      {"wFormatTag 2", [&] { return make(dev, 0, 4000, mem.wave(2, 1, 22050, 16), &sink); }, DSERR_BADFORMAT},
      {"12-bit samples", [&] { return make(dev, 0, 4000, mem.wave(1, 1, 22050, 12), &sink); },
       DSERR_BADFORMAT},
      {"a rate of 99", [&] { return make(dev, 0, 4000, mem.wave(1, 1, 99, 16), &sink); }, DSERR_BADFORMAT},
      {"no format", [&] { return make(dev, 0, 4000, 0, &sink); }, DS_E_INVALIDARG},
      {"3 bytes", [&] { return make(dev, 0, 3, mem.wave(1, 1, 22050, 8), &sink); }, DS_E_INVALIDARG},
      {"0x10000000 bytes", [&] { return make(dev, 0, 0x10000000, mem.wave(1, 1, 22050, 8), &sink); },
       DS_E_INVALIDARG},
      {"4099 bytes of 16-bit stereo", [&] { return make(dev, 0, 4099, mem.wave(1, 2, 22050, 16), &sink); },
       DS_E_INVALIDARG},
      {"CTRL3D with stereo", [&] { return make(dev, k3d, 4000, mem.wave(1, 2, 22050, 16), &sink); },
       DS_E_INVALIDARG},
      {"CTRL3D with pan",
       [&] { return make(dev, k3d | DSBCAPS_CTRLPAN, 4000, mem.wave(1, 1, 22050, 16), &sink); },
       DS_E_INVALIDARG},
      {"LOCHARDWARE", [&] { return make(dev, DSBCAPS_LOCHARDWARE, 4000, mem.wave(1, 1, 22050, 16), &sink); },
       DSERR_ALLOCATED},
      {"a primary with a format", [&] { return make(dev, 1, 0, mem.wave(1, 1, 22050, 16), &sink); },
       DS_E_INVALIDARG},
      {"a primary with a size", [&] { return make(dev, 1, 4000, 0, &sink); }, DS_E_INVALIDARG},
      {"a 24-byte description",
       [&] {
         // Six words, the first giving the size as 24. The flags, byte count and format would be
         // acceptable, so the size alone draws the refusal.
         return com(dev, DEV_CREATE_BUFFER,
                    {mem.words({24, 0, 4000, 0, mem.wave(1, 1, 22050, 16), 0}), out, 0});
       },
       DS_E_INVALIDARG},
      {"GetCaps with dwSize 20", [&] { return com(dev, DEV_GET_CAPS, {mem.words({20})}); }, DS_E_INVALIDARG},
      {"Compact at normal level", [&] { return com(dev, DEV_COMPACT, {}); }, DSERR_PRIOLEVELNEEDED},
      {"SetCooperativeLevel(0)",
       [&] {
         // Levels run from 1 to 4, so 0 here and 5 in the next case are the nearest values
         // outside.
         return com(dev, DEV_SET_LEVEL, {0, 0});
       },
       DS_E_INVALIDARG},
      {"SetCooperativeLevel(5)",
       [&] {
         return com(dev, DEV_SET_LEVEL, {0, 5});
       },
       DS_E_INVALIDARG},
      {"SetSpeakerConfig(9)", [&] { return com(dev, DEV_SET_SPEAKER, {9}); }, DS_E_INVALIDARG},
      {"Initialize", [&] { return com(dev, DEV_INITIALIZE, {0}); }, DSERR_ALREADYINITIALIZED},
      {"SetFrequency without the control", [&] { return com(buffer, BUF_SET_FREQUENCY, {50}); },
       DSERR_CONTROLUNAVAIL},
      {"SetVolume without the control", [&] { return com(plain, BUF_SET_VOLUME, {0}); },
       DSERR_CONTROLUNAVAIL},
      {"the 3D face without CTRL3D",
       [&] {
         // This buffer was made without the 3D flag; the interface is refused although the ID
         // itself is known.
         return com(plain, BUF_QUERY, {mem.guid(k_iid_3d_buffer), out});
       },
       DS_E_NOINTERFACE},
      {"a listener of a secondary",
       [&] {
         return com(buffer, BUF_QUERY, {mem.guid(k_iid_3d_listener), out});
       },
       DS_E_NOINTERFACE},
      {"QueryInterface into a null pointer",
       [&] {
         // A null destination has its own code, E_POINTER, unlike DirectSoundCreate, which answers
         // E_INVALIDARG for one.
         return com(buffer, BUF_QUERY, {mem.guid(k_iid_3d_buffer), 0});
       },
       DS_E_POINTER},
      {"a cone angle of 361",
       [&] {
         // Method 46 is entry 13 of the 3D buffer's table, which starts at 33: SetConeAngles. The
         // inner angle of 90 is fine and the outer one is a degree too wide.
         return com(buffer + 8, 46, {90, 361, 0});
       },
       DS_E_INVALIDARG},
      {"a negative minimum distance",
       [&] {
         return com(buffer + 8, 50, {f32(-1), 0});
       },
       DS_E_INVALIDARG},
      {"a NaN minimum distance",
       [&] {
         // 0x7FC00000 is a quiet NaN. It compares false with everything, so a bare "less than
         // zero" test, enough for the case above, would let it through.
         return com(buffer + 8, 50, {0x7FC00000u, 0});
       },
       DS_E_INVALIDARG},
      {"dwApply 2",
       [&] {
         // The last argument may be 0 (apply now) or 1 (defer); other values are refused rather
         // than read as true.
         return com(buffer + 8, B3D_SET_POSITION, {0, 0, 0, 2});
       },
       DS_E_INVALIDARG},
      {"Play with dwReserved1",
       [&] {
         return com(buffer, BUF_PLAY, {1, 0, 0});
       },
       DS_E_INVALIDARG},
      {"Unlock of nothing",
       [&] {
         // Null pointers with zero lengths do not count as an empty success.
         return com(buffer, BUF_UNLOCK, {0, 0, 0, 0});
       },
       DS_E_INVALIDARG},
      {"SetCurrentPosition at the end", [&] { return com(buffer, BUF_SET_POSITION, {4000}); },
       DS_E_INVALIDARG},
  };
  // The stored calls run here, and the entry's name is printed with a mismatch.
  for (const Case &c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;

  // Accepted: speaker geometry above the low byte comes back whole; a frequency change.
  EXPECT_EQ(com(dev, DEV_SET_SPEAKER, {0x00050004}), DS_OK);
  // The low byte, 4, is the configuration and is range-checked, which is why 9 failed above; the
  // upper half, 5, must survive the round trip.
  EXPECT_EQ(com(dev, DEV_GET_SPEAKER, {out}), DS_OK);
  EXPECT_EQ(rd32(out), 0x00050004u);
  const uint32_t caps = mem.words({96});
  EXPECT_EQ(com(dev, DEV_GET_CAPS, {caps}), DS_OK);
  EXPECT_EQ(rd32(caps + 4), 0xF1Fu);
  EXPECT_EQ(rd32(caps + 12), 200000u);
  EXPECT_EQ(com(dev, DEV_QUERY, {mem.guid(k_iid_directsound), out}), DS_OK);
  // Asking a device for its own interface gives back the same pointer, not a new object.
  EXPECT_EQ(rd32(out), dev);
  const uint32_t tuned = secondary(dev, kFrequency, 4000);
  // The same 50 Hz drew DSERR_CONTROLUNAVAIL on a buffer without the frequency control, so the
  // control is checked before the range.
  EXPECT_EQ(com(tuned, BUF_SET_FREQUENCY, {50}), DS_E_INVALIDARG);
  EXPECT_EQ(com(tuned, BUF_SET_FREQUENCY, {11025}), DS_OK);
  EXPECT_EQ(com(tuned, BUF_SET_FREQUENCY, {0}), DS_OK) << "back to the format's rate";
}

TEST_F(Dsound, LockHandsOutTheMemoryTheMixerPlays) {
  const uint32_t dev = device();
  const uint32_t buffer = secondary(dev, 0, 4000);
  const uint32_t eight = secondary(dev, 0, 100, 1, 8);
  const uint32_t p1 = mem.alloc(4), n1 = mem.alloc(4), p2 = mem.alloc(4), n2 = mem.alloc(4);
  EXPECT_EQ(com(eight, BUF_LOCK, {0, 100, p1, n1, p2, n2, 0}), DS_OK);
  EXPECT_EQ(*static_cast<uint8_t *>(gm_ptr(rd32(p1), 1)), 0x80) << "8-bit silence before the game writes";
  EXPECT_EQ(rd32(p2), 0u);
  EXPECT_EQ(rd32(n2), 0u);

  // 3000 + 2000 runs 1000 bytes past the 4000-byte end, so the lock splits into bytes 3000 to 3999
  // and then 0 to 999.
  ASSERT_EQ(com(buffer, BUF_LOCK, {3000, 2000, p1, n1, p2, n2, 0}), DS_OK);
  EXPECT_EQ(rd32(n1), 1000u);
  EXPECT_EQ(rd32(n2), 1000u);
  EXPECT_EQ(rd32(p2) + 3000, rd32(p1)) << "the second part is the buffer's start";
  const uint32_t start = rd32(p2);
  EXPECT_EQ(*static_cast<int16_t *>(gm_ptr(start, 2)), 0) << "16-bit silence";
  mem.wr32(p1, 0xAAAAAAAA);
  // An offset equal to the size is already outside: valid offsets end at 3999. The two calls after
  // it check a length one byte too long and a missing first pointer.
  EXPECT_EQ(com(buffer, BUF_LOCK, {4000, 10, p1, n1, p2, n2, 0}), DS_E_INVALIDARG);
  EXPECT_EQ(rd32(p1), 0u) << "the out pointers are cleared first";
  EXPECT_EQ(com(buffer, BUF_LOCK, {0, 4001, p1, n1, p2, n2, 0}), DS_E_INVALIDARG);
  EXPECT_EQ(com(buffer, BUF_LOCK, {0, 4000, 0, n1, p2, n2, 0}), DS_E_INVALIDARG);
  // With this flag the given offset 123 and length 1 are ignored, and the whole buffer comes back
  // from its start.
  ASSERT_EQ(com(buffer, BUF_LOCK, {123, 1, p1, n1, p2, n2, DSBLOCK_ENTIREBUFFER}), DS_OK);
  EXPECT_EQ(rd32(p1), start);
  EXPECT_EQ(rd32(n1), 4000u);

  // Samples written through the locked pointer are what the mixer plays.
  fill(buffer, 4000, 8192);
  EXPECT_EQ(com(buffer, BUF_PLAY, {0, 0, DSBPLAY_LOOPING}), DS_OK);
  // 5 is playing (1) combined with looping (4).
  EXPECT_EQ(status(buffer), 5u);
  const std::vector<float> out = mix(8);
  // 8192 / 32768 = 0.25. The sound is mono, so the first left sample and the last right one both
  // carry the full value.
  EXPECT_FLOAT_EQ(out[0], 0.25f);
  EXPECT_FLOAT_EQ(out[15], 0.25f);
  const uint32_t play = mem.alloc(4), write = mem.alloc(4);
  ASSERT_EQ(com(buffer, BUF_GET_POSITION, {play, write}), DS_OK);
  // 8 frames of 2 bytes each.
  EXPECT_EQ(rd32(play), 16u);
  // 10 ms is 220.5 frames, cut to 220, and 220 * 2 = 440 bytes.
  EXPECT_EQ(rd32(write), 16u + 440u) << "10 ms of 22,050 Hz ahead";
  // The offset of 0 is ignored in favour of the write cursor, 16 + 440 = 456. No mixing happens
  // between the query and the lock, so the cursor has not moved.
  ASSERT_EQ(com(buffer, BUF_LOCK, {0, 4, p1, n1, p2, n2, DSBLOCK_FROMWRITECURSOR}), DS_OK);
  EXPECT_EQ(rd32(p1), start + 456u);
  EXPECT_EQ(com(buffer, BUF_STOP, {}), DS_OK);
  EXPECT_EQ(status(buffer), 0u);
}

TEST_F(Dsound, SetFormatAtPriorityLevelSwitchesTheOutputTo44100Hz) {
  const uint32_t dev = device();
  const uint32_t prim = primary(dev, kVolume);
  const uint32_t buffer = secondary(dev, kVolume, 4000);
  const uint32_t wave = mem.wave(1, 2, 44100, 16);
  EXPECT_EQ(com(prim, BUF_SET_FORMAT, {wave}), DSERR_PRIOLEVELNEEDED);
  EXPECT_EQ(com(dev, DEV_SET_LEVEL, {0x1234, 2}), DS_OK);
  EXPECT_EQ(com(buffer, BUF_SET_FORMAT, {wave}), DSERR_INVALIDCALL) << "secondaries have no format to set";
  EXPECT_EQ(com(prim, BUF_SET_FORMAT, {mem.wave(1, 2, 300000, 16)}), DS_E_INVALIDARG);
  // The refused rate must be caught before it reaches the output.
  EXPECT_EQ(null_audio_record()->rate_calls, 0u);
  EXPECT_EQ(com(prim, BUF_SET_FORMAT, {wave}), DS_OK);
  EXPECT_EQ(null_audio_record()->last_rate, 44100u);
  EXPECT_EQ(audio_mixer_rate(dsound_compat_mixer()), 44100u);
  // An 8-bit mono format is accepted too, although its channels and width differ from the one
  // before; the output is asked only about a change of rate.
  EXPECT_EQ(com(prim, BUF_SET_FORMAT, {mem.wave(1, 1, 44100, 8)}), DS_OK);
  EXPECT_EQ(null_audio_record()->rate_calls, 1u) << "the same rate asks the output nothing";
  // The same call was refused at the normal level; the level set to 2 above is what lets it
  // through.
  EXPECT_EQ(com(dev, DEV_COMPACT, {}), DS_OK);

  // The primary's volume is the master gain; -10000 silences everything.
  fill(buffer, 4000, 16384);
  com(buffer, BUF_PLAY, {0, 0, DSBPLAY_LOOPING});
  // 16384 / 32768 = 0.5. The buffer now plays at 22,050 Hz into a 44,100 Hz mix, but since its
  // samples are all equal, resampling cannot change the value.
  EXPECT_FLOAT_EQ(mix(1)[0], 0.5f);
  EXPECT_EQ(com(prim, BUF_SET_VOLUME, {uint32_t(-10000)}), DS_OK);
  // Compared exactly: -10000 hundredths of a decibel would be a gain of 0.00001, but the lowest
  // volume must give true zero.
  EXPECT_EQ(mix(1)[0], 0.0f);
  EXPECT_EQ(com(prim, BUF_SET_VOLUME, {0}), DS_OK);
  EXPECT_EQ(com(buffer, BUF_SET_VOLUME, {uint32_t(-600)}), DS_OK);
  // -600 is -6 dB, a gain of 10^(-6/20) = 0.501187, so about 0.2506 is expected. The primary was
  // put back to 0 first, as both gains apply.
  EXPECT_NEAR(mix(1)[0], 0.5f * 0.501187f, 1e-5);
  const uint32_t volume = mem.alloc(4);
  EXPECT_EQ(com(buffer, BUF_GET_VOLUME, {volume}), DS_OK);
  EXPECT_EQ(int32_t(rd32(volume)), -600);
  EXPECT_EQ(com(prim, BUF_PLAY, {0, 0, 0}), DS_E_INVALIDARG) << "the primary only loops";
  EXPECT_EQ(com(prim, BUF_PLAY, {0, 0, DSBPLAY_LOOPING}), DS_OK);
  EXPECT_EQ(status(prim), 5u);
  // A primary can be played and given a volume, but it has no samples to hand out.
  EXPECT_EQ(com(prim, BUF_LOCK, {0, 4, volume, volume, 0, 0, 0}), DSERR_INVALIDCALL);
}

TEST_F(Dsound, Deferred3DIsInaudibleUntilCommitDeferredSettings) {
  const uint32_t dev = device();
  const uint32_t prim = primary(dev, k3d);
  const uint32_t listener_out = mem.alloc(4), face_out = mem.alloc(4);
  ASSERT_EQ(com(prim, BUF_QUERY, {mem.guid(k_iid_3d_listener), listener_out}), DS_OK);
  const uint32_t listener = rd32(listener_out);
  EXPECT_EQ(listener, prim + 16);
  const uint32_t buffer = secondary(dev, k3d, 4000);
  ASSERT_EQ(com(buffer, BUF_QUERY, {mem.guid(k_iid_3d_buffer), face_out}), DS_OK);
  const uint32_t face = rd32(face_out);
  EXPECT_EQ(face, buffer + 8);
  fill(buffer, 4000, 16384);
  com(buffer, BUF_PLAY, {0, 0, DSBPLAY_LOOPING});

  // The steps build on one another, so they cannot be reordered. A deferred step must leave the
  // output of the step before it unchanged, which is why three rows in a row expect 0.0 and 0.5.
  struct Step {
    const char *what;
    std::function<uint32_t()> call;
    float left, right;
  } steps[] = {
      {"at the listener", [] { return DS_OK; }, 0.5f, 0.5f},
      {"immediately to the right",
       [&] {
         return com(face, B3D_SET_POSITION, {f32(1), 0, 0, 0});
       },
       0.0f, 0.5f},
      {"deferred to the left",
       [&] {
         // The final 1 defers the move: the call succeeds at once, but the source is still heard
         // at x = 1.
         return com(face, B3D_SET_POSITION, {f32(-1), 0, 0, 1});
       },
       0.0f, 0.5f},
      {"a deferred listener move",
       [&] {
         return com(listener, LIS_SET_POSITION, {0, 0, f32(-1), 1});
       },
       0.0f, 0.5f},
      // (-1, 0, 1) from the listener: 1/sqrt(2) for the distance, the far ear by the bearing
      {"committed", [&] { return com(listener, LIS_COMMIT, {}); }, 0.5f * 0.70710677f,
       0.5f * 0.70710677f * std::cos(0.70710677f * 3.1415927f * 0.5f)},
      {"a NaN position, immediate",
       [&] {
         // The call is accepted, unlike a NaN minimum distance, and the voice goes silent. A NaN
         // that leaked into the mix would fail the comparison below, since NaN is near nothing.
         return com(face, B3D_SET_POSITION, {0x7FC00000u, 0, 0, 0});
       },
       0.0f, 0.0f},
  };
  for (const Step &s : steps) {
    EXPECT_EQ(s.call(), DS_OK) << s.what;
    const std::vector<float> out = mix(2);
    // Indices 2 and 3 are the left and right of the second frame. On commit the left is 0.5 *
    // 0.7071 = 0.3536, and the right is that times cos(1.1107) = 0.4440, about 0.1570.
    EXPECT_NEAR(out[2], s.left, 1e-5) << s.what;
    EXPECT_NEAR(out[3], s.right, 1e-5) << s.what;
  }
  // Creation and QueryInterface made the count 2, so a release through the 3D face leaves 1 for
  // the buffer itself.
  EXPECT_EQ(com(face, B3D_RELEASE, {}), 1u) << "the faces share one count";
  // The 3D buffer's methods start at 33 and the listener's at 54, and Release has the same place
  // in both tables, so the shift by 21 gives the listener's Release.
  EXPECT_EQ(com(listener, B3D_RELEASE - 33 + 54, {}), 1u);
}

TEST_F(Dsound, ADuplicateOutlivesItsSource) {
  const uint32_t dev = device();
  const uint32_t source = secondary(dev, kVolume | kFrequency, 400);
  fill(source, 400, 16384);
  ASSERT_EQ(com(source, BUF_SET_VOLUME, {uint32_t(-600)}), DS_OK);
  ASSERT_EQ(com(source, BUF_SET_FREQUENCY, {44100}), DS_OK);
  // Moves and starts the source so that the checks on the copy mean something: volume and
  // frequency are to be carried over, while the position and the playing state are not.
  ASSERT_EQ(com(source, BUF_SET_POSITION, {200}), DS_OK);
  com(source, BUF_PLAY, {0, 0, DSBPLAY_LOOPING});
  const uint32_t out = mem.alloc(4);
  EXPECT_EQ(com(dev, DEV_DUPLICATE, {source + 8, out}), DS_E_INVALIDARG) << "only face 0";
  ASSERT_EQ(com(dev, DEV_DUPLICATE, {source, out}), DS_OK);
  const uint32_t copy = rd32(out);
  EXPECT_EQ(status(copy), 0u) << "a duplicate starts stopped";
  const uint32_t play = mem.alloc(4);
  // The write-cursor pointer may be null when the caller wants the play cursor alone.
  ASSERT_EQ(com(copy, BUF_GET_POSITION, {play, 0}), DS_OK);
  EXPECT_EQ(rd32(play), 0u);
  EXPECT_EQ(com(copy, BUF_GET_VOLUME, {out}), DS_OK);
  EXPECT_EQ(int32_t(rd32(out)), -600);

  const uint32_t lock1 = mem.alloc(4), n1 = mem.alloc(4);
  ASSERT_EQ(com(copy, BUF_LOCK, {0, 4, lock1, n1, 0, 0, 0}), DS_OK);
  const uint32_t samples = rd32(lock1);
  // The source goes while it is playing. Its count reaches 0 although the copy still uses the same
  // samples, so the samples are counted apart from the buffer object.
  EXPECT_EQ(com(source, BUF_RELEASE, {}), 0u);
  EXPECT_EQ(gm_heap_ok(samples), 1) << "the samples stay while a voice plays them";
  com(copy, BUF_PLAY, {0, 0, 0});
  const std::vector<float> mixed = mix(10);
  EXPECT_NEAR(mixed[0], 0.5f * 0.501187f, 1e-5) << "the shared samples at the copied volume";
  ASSERT_EQ(com(copy, BUF_GET_POSITION, {play, 0}), DS_OK);
  // The copy runs at 44,100 Hz into a 22,050 Hz mix: 10 output frames take 20 buffer frames, or 40
  // bytes.
  EXPECT_EQ(rd32(play), 40u) << "two frames per output frame: the copied frequency";
  EXPECT_EQ(com(copy, BUF_RELEASE, {}), 0u);
  EXPECT_EQ(gm_heap_ok(samples), 0) << "the last voice gave the samples back";

  // A device outlives its buffers.
  const uint32_t last = secondary(dev, 0, 40);
  // The remaining 1 is held by the buffer. The game has given up its own reference, yet the device
  // stays valid until that buffer is released.
  EXPECT_EQ(com(dev, DEV_RELEASE, {}), 1u);
  EXPECT_EQ(dsound_compat_is_device(dev), 1);
  EXPECT_EQ(com(last, BUF_RELEASE, {}), 0u);
  EXPECT_EQ(dsound_compat_is_device(dev), 0);
  dsound_counts_t counts;
  dsound_compat_counts(&counts);
  EXPECT_EQ(counts.buffers_created, 3u);
  EXPECT_EQ(counts.buffers_released, 3u);
  // The source and its copy were alive together; the third buffer was made after both had gone.
  EXPECT_EQ(counts.buffers_peak, 2u);
  EXPECT_EQ(counts.buffers_alive, 0u);
}

TEST_F(Dsound, AfterShutdownBuffersAreLostUntilAFreshInstall) {
  const uint32_t dev = device();
  const uint32_t buffer = secondary(dev, 0, 4000);
  const uint32_t prim = primary(dev);
  const uint32_t lock1 = mem.alloc(4), n1 = mem.alloc(4);
  ASSERT_EQ(com(buffer, BUF_LOCK, {0, 4, lock1, n1, 0, 0, 0}), DS_OK);
  const uint32_t samples = rd32(lock1);
  com(buffer, BUF_PLAY, {0, 0, DSBPLAY_LOOPING});

  // Closes the output and the mixer but leaves the guest objects and their handles in place, so
  // the calls below still reach them. From here mix() must not be used: there is no mixer.
  dsound_compat_shutdown();
  EXPECT_EQ(null_audio_record()->closes, 1u);
  EXPECT_EQ(dsound_compat_mixer(), nullptr);
  EXPECT_EQ(gm_heap_ok(samples), 0) << "closing the output gave the samples back";
  EXPECT_EQ(status(buffer), DSBSTATUS_BUFFERLOST);
  // A primary owns no samples, so it has nothing to lose and is reported as merely stopped; for
  // the same reason its Restore succeeds below.
  EXPECT_EQ(status(prim), 0u);
  EXPECT_EQ(com(buffer, BUF_PLAY, {0, 0, 0}), DSERR_BUFFERLOST);
  EXPECT_EQ(com(buffer, BUF_LOCK, {0, 4, lock1, n1, 0, 0, 0}), DSERR_BUFFERLOST);
  EXPECT_EQ(com(buffer, BUF_RESTORE, {}), DSERR_BUFFERLOST) << "a lost buffer stays lost";
  EXPECT_EQ(com(prim, BUF_RESTORE, {}), DS_OK);
  uint32_t more = 0;
  EXPECT_EQ(make(dev, 0, 40, mem.wave(1, 1, 22050, 8), &more), DSERR_NODRIVER);
  const uint32_t out = mem.alloc(4);
  EXPECT_EQ(create(0, out, 0), DSERR_NODRIVER) << "the entry still counts the layer as installed";
  EXPECT_EQ(com(buffer, BUF_RELEASE, {}), 0u) << "lost buffers can still be released";

  // Unlike the shutdown above, this one also clears the installed state, so the next creation
  // opens the output a second time.
  hle_dsound_shutdown();
  ASSERT_EQ(create(0, out, 0), DS_OK) << "a fresh install";
  EXPECT_EQ(null_audio_record()->opens, 2u);
  const uint32_t fresh = secondary(rd32(out), 0, 40);
  EXPECT_EQ(status(fresh), 0u);
  dsound_counts_t counts;
  dsound_compat_counts(&counts);
  EXPECT_EQ(counts.buffers_created, 1u) << "the counts start afresh";
  // The old pointer still leads to an object in guest memory, but its handle matches nothing in
  // the new install, so AddRef answers 0.
  EXPECT_EQ(com(dev, DEV_ADDREF, {}), 0u) << "objects of the old install are gone";
}

// The last audio stage a crash report would print.
std::string crash_audio_stage() {
  TempFolder folder("dvh-dsound-crash");
  const std::string path = folder / "report";
  // Opened for reading as well as writing, because the report is read back through the same
  // descriptor.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot make " + path;
  lx_crash_report(fd, 0, 0, 0);
  std::string text(16384, '\0');
  // pread starts at offset 0 whatever position the writing left behind, and the string is cut to
  // the bytes actually read. A report longer than 16384 bytes would be seen in part.
  text.resize(size_t(pread(fd, text.data(), text.size(), 0)));
  close(fd);
  const size_t at = text.find("audio stage");
  // If there is no such line the whole report is returned, so the failed comparison prints what
  // was there instead.
  return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
}

TEST_F(Dsound, TheCrashReportNamesTheLastAudioStage) {
  const uint32_t dev = device();
  // A single stage is remembered and later ones replace it, so every check must follow its call
  // directly. Any method without a stage of its own, such as creating a buffer, shows as
  // DSOUND_METHOD.
  EXPECT_EQ(crash_audio_stage(), "audio stage        AUDIO_DEVICE_OPEN");
  const uint32_t buffer = secondary(dev, 0, 400);
  EXPECT_EQ(crash_audio_stage(), "audio stage        DSOUND_METHOD");
  const uint32_t p1 = mem.alloc(4), n1 = mem.alloc(4);
  com(buffer, BUF_LOCK, {0, 4, p1, n1, 0, 0, 0});
  EXPECT_EQ(crash_audio_stage(), "audio stage        BUFFER_LOCK");
  com(buffer, BUF_UNLOCK, {rd32(p1), 4, 0, 0});
  EXPECT_EQ(crash_audio_stage(), "audio stage        BUFFER_UNLOCK");
}

TEST_F(Dsound, AnOutputThatCannotOpenMeansNoDriver) {
  null_audio_record()->refuse_open = 1;
  const uint32_t out = mem.alloc(4);
  // A failed open must not mark the layer as installed. That differs from the state after
  // dsound_compat_shutdown, where creation keeps failing until hle_dsound_shutdown has run.
  EXPECT_EQ(create(0, out, 0), DSERR_NODRIVER);
  null_audio_record()->refuse_open = 0;
  EXPECT_EQ(create(0, out, 0), DS_OK) << "the next creation tries again";
}

}  // namespace
}  // namespace dstest
