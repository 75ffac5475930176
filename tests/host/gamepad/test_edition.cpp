// Shared by the gamepad, controls and quick save tests.
// A stand-in for the UK edition's guest-address table: slot n at 0x410000 + 0x1000 * n, the
// telling slots at their real places, so guest-address lookups give known addresses.
#include "test_edition.h"

#include <array>

#include "dvh_edition.h"

namespace {

std::array<uint32_t, DVH_GVA_SLOTS> make_table() {
  std::array<uint32_t, DVH_GVA_SLOTS> t{};
  for (uint32_t slot = 0; slot < DVH_GVA_SLOTS; ++slot) t[slot] = test_slot_address(slot);
  const uint32_t telling[][2] = {{0, 0x403520},   {1, 0x40BCC0},   {84, 0x475F60}, {99, 0x4F0960},
                                 {260, 0x66ED67}, {267, 0x66EF20}, {352, 0x741110}};
  for (const auto &row : telling) t[row[0]] = row[1];
  return t;
}

const std::array<uint32_t, DVH_GVA_SLOTS> k_table = make_table();

}  // namespace

extern "C" const dvh_lift_addresses_t lift116_addresses = {"test", k_table.data()};
