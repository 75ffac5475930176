// Under the leak checker, the check runs when the last test has ended rather than at exit. At exit
// the libraries' exit handlers end their threads (the software Vulkan driver's among them) while
// the check stops and reads every thread of the process, and a thread caught half way through its
// end crashed the checker now and then, after every test had passed. Once it has run, the check
// does not run again at exit.
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define DVH_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(DVH_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>

namespace {

class LeakCheckBeforeExit : public ::testing::Environment {
 public:
  void TearDown() override { __lsan_do_leak_check(); }
};

const ::testing::Environment *const kLeakCheck = ::testing::AddGlobalTestEnvironment(new LeakCheckBeforeExit);

}  // namespace
#endif
