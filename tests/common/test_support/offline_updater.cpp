// Linked into every test program and every bench that runs the launcher: a launcher they open
// checks for updates against a local release file that is never newer (the updater's own test
// mode), so none of them asks the release service's host for anything. Set before main, while the
// program has one thread; the programs a test starts inherit it (dvh_test::RunProgram passes it
// on too).
#include <stdlib.h>

namespace {

const bool kOfflineUpdater = [] {
  ::setenv("DVH_UPDATE_TEST", "1", 1);
  ::setenv("DVH_UPDATE_TEST_RELEASE_JSON", DVH_NOT_NEWER_RELEASE, 1);
  return true;
}();

}  // namespace
