/*
 * Fills one PrivateFacts from the environment, the host name and the caller's folders. Each string
 * goes through AddOnce, which is what keeps the lists free of empty and repeated entries.
 */
#include "private_facts.h"

#include <unistd.h>

#include <cstdlib>

namespace dvh {
namespace {

std::string EnvironmentValue(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// Entries are compared byte for byte: USER and LOGNAME both "ana" leave one entry, while "/a" and
// "/a/" stay two.
void AddOnce(std::vector<std::string> &list, std::string value) {
  // An unset variable arrives as an empty string and ends here.
  if (value.empty()) return;
  for (const std::string &entry : list)
    if (entry == value) return;
  list.push_back(std::move(value));
}

void AddSystemFacts(PrivateFacts &facts) {
  AddOnce(facts.user_names, EnvironmentValue("USER"));
  AddOnce(facts.user_names, EnvironmentValue("LOGNAME"));
  AddOnce(facts.home_folders, EnvironmentValue("HOME"));
  // One byte short of the buffer, so the name always ends with a zero byte.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) AddOnce(facts.computer_names, host);
}

}  // namespace

PrivateFacts GatherPrivateFacts(const std::vector<std::filesystem::path> &paths,
                                const std::vector<std::filesystem::path> &log_folders) {
  PrivateFacts facts;
  AddSystemFacts(facts);
  for (const std::filesystem::path &path : paths) AddOnce(facts.install_folders, path.native());
  for (const std::filesystem::path &path : log_folders) AddOnce(facts.log_folders, path.native());
  return facts;
}

}  // namespace dvh
