// The orderly shutdown's quit step over a window stack laid out in guest memory.
#include "user32_fixture.h"

namespace u32test {
namespace {

class Quit : public User32 {
 protected:
  void SetUp() override {
    User32::SetUp();
    lx_guest_quit_reset();
    slots[29] = 0x500029, slots[30] = 0x500030, slots[34] = 0x500034;
    slots[173] = 0x510173, slots[186] = 0x510186, slots[191] = 0x510191, slots[188] = 0x510188;
    // The interface root, its manager, the stack and the flags live in the test's data pages.
    root_var = buf(4), root = buf(16), manager = buf(0x40), flag246 = buf(4), stack = buf(16),
    window = buf(32);
    vtable = buf(0x50);
    slots[247] = root_var;
    slots[246] = flag246;
    std::memcpy(gm_ptr(root_var, 4), &root, 4);
    std::memcpy(gm_ptr(root + 8, 4), &manager, 4);
    const uint32_t begin = stack, end = stack + 4;
    std::memcpy(gm_ptr(manager + 0x38, 4), &begin, 4);
    std::memcpy(gm_ptr(manager + 0x3C, 4), &end, 4);
    std::memcpy(gm_ptr(stack, 4), &window, 4);
    std::memcpy(gm_ptr(window, 4), &vtable, 4);
    const uint32_t modal = slots[29];
    std::memcpy(gm_ptr(vtable + 0x4C, 4), &modal, 4);
  }
  void front_class(uint32_t slot) {
    // The front window's class: its method table is the one at that slot.
    slots[slot] = vtable;
  }
  uint32_t slots[DVH_GVA_SLOTS] = {};
  uint32_t root_var = 0, root = 0, manager = 0, flag246 = 0, stack = 0, window = 0, vtable = 0;
};

TEST_F(Quit, OnlyTheModalLoopsAct) {
  front_class(186);
  EXPECT_EQ(lx_guest_quit_step_over(slots, 0x401000), 0);
  EXPECT_EQ(rd(window + 8) & 0xFF, 0u);
}

TEST_F(Quit, ThePlayWindowEndsWithTheQuitFlags) {
  front_class(173);
  EXPECT_EQ(lx_guest_quit_step_over(slots, slots[30]), 1);
  EXPECT_EQ(rd(window + 12), 0xFFFFFFFFu);
  EXPECT_EQ(rd(window + 8) & 0xFF, 1u);
  EXPECT_EQ(rd(manager + 0x20), 1u);
  EXPECT_EQ(rd(flag246), 1u);
  EXPECT_EQ(lx_guest_quit_windows_ended(), 1);
  EXPECT_EQ(lx_guest_quit_step_over(slots, slots[30]), 0) << "ended already";
}

TEST_F(Quit, TheQuitWindowAnswersOneAndTheVideoGetsAnEscape) {
  front_class(186);
  EXPECT_EQ(lx_guest_quit_step_over(slots, slots[30]), 1);
  EXPECT_EQ(rd(window + 12), 1u);
  EXPECT_EQ(rd(manager + 0x20), 0u);
  front_class(191);
  EXPECT_EQ(lx_guest_quit_step_over(slots, slots[34]), 2);
  EXPECT_EQ(lx_guest_quit_step_over(slots, slots[30]), 0);
}

TEST_F(Quit, ImplausibleStacksDoNothing) {
  front_class(173);
  const uint32_t end = stack + 6;
  std::memcpy(gm_ptr(manager + 0x3C, 4), &end, 4);
  EXPECT_EQ(lx_guest_quit_step_over(slots, slots[30]), 0);
}

}  // namespace
}  // namespace u32test
