/*
 * Checks what GatherPrivateFacts collects from the environment and from the folder lists it is
 * given: blanks and repeats are dropped, while order and spelling stay as they were.
 */
#include "private_facts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "temp_files.h"

namespace {

TEST(PrivateFacts, GathersEnvironmentOnceEach) {
  // An unset and an empty HOME both give no home folder. USER comes before LOGNAME, and equal
  // names are listed once.
  struct Case {
    std::optional<std::string> user, logname, home;
    std::vector<std::string> users, homes;
  } cases[] = {
      {"kai", "kai", "/home/kai", {"kai"}, {"/home/kai"}},
      {std::nullopt, "kai", std::nullopt, {"kai"}, {}},
      {"kai", "root", "", {"kai", "root"}, {}},
  };
  for (const Case &c : cases) {
    zel_test::ScopedEnv env("USER", c.user);
    env.Set("LOGNAME", c.logname);
    env.Set("HOME", c.home);
    const dvh::PrivateFacts facts = dvh::GatherPrivateFacts({});
    EXPECT_EQ(facts.user_names, c.users);
    EXPECT_EQ(facts.home_folders, c.homes);
    // The host name always comes from the system, once.
    EXPECT_LE(facts.computer_names.size(), 1u);
    EXPECT_TRUE(facts.install_folders.empty());
  }
}

TEST(PrivateFacts, KeepsPathsAsGiven) {
  zel_test::ScopedEnv home("HOME", "/home/kai");
  const dvh::PrivateFacts facts =
      dvh::GatherPrivateFacts({"/opt/game/", "", "/opt/game/", "/home/kai", "/srv/x"});
  // The trailing slash survives. "/home/kai" stays although it is also the home folder, because
  // repeats are dropped within a list, not across lists.
  EXPECT_EQ(facts.install_folders, (std::vector<std::string>{"/opt/game/", "/home/kai", "/srv/x"}));
  EXPECT_EQ(facts.home_folders, std::vector<std::string>{"/home/kai"});
  EXPECT_TRUE(facts.log_folders.empty());
  const dvh::PrivateFacts logs =
      dvh::GatherPrivateFacts({"/opt/game"}, {"/var/log/kai/", "", "/var/log/kai/", "/opt/game"});
  // "/opt/game" likewise appears in both lists.
  EXPECT_EQ(logs.log_folders, (std::vector<std::string>{"/var/log/kai/", "/opt/game"}));
  EXPECT_EQ(logs.install_folders, std::vector<std::string>{"/opt/game"});
}

}  // namespace
