// The planner and the catalogue from several threads at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dvh_script_planner.h"
#include "dvh_script_registry.h"

using namespace dvh::script;

namespace {

std::string Join(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &item : items) out += (out.empty() ? "" : "|") + item;
  return out;
}

// Puts classes, missing names and files into one string, so a difference between threads in one of
// these shows in a single comparison.
std::string Describe(const LevelPlan &plan) {
  std::string out;
  for (const PlannedClass &c : plan.classes)
    out += c.name + "/" + KindName(c.kind) + "[" + Join(c.objects) + "] ";
  return out + "#" + Join(plan.missing) + "#" + Join(plan.files);
}

// The catalogue's first use happens on these threads, all at once.
TEST(ScriptPlannerThreads, PlansOnSeveralThreadsAgree) {
  const std::vector<FileInfo> files = {
      ScanFile("g.nut", "class G extends GameScript { function OnPaint() {} function OnSimStep() {} }"),
      ScanFile("d.nut", "class Door extends CEntity { function OnUse() { FindInstance(); } }")};
  const std::vector<WorldScript> world = {{"Door", "A", false}, {"Door", "B", false}};
  // Sized before the threads start, so the vector never reallocates while they write into it.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      // The index is captured by value because the loop goes on changing its own copy; each thread
      // thus writes its own slot. The files and the world are shared, but are const and only read.
      for (int i = 0; i < 50; ++i) seen[t] = Describe(PlanLevel(files, "a.scn", world));
    });
  // Joining must come before the results are read, and a std::thread destroyed while still
  // joinable would end the program.
  for (std::thread &thread : threads) thread.join();
  for (const std::string &one : seen)
    EXPECT_EQ(one, "G/game[] Door/instance[A|B] #FindInstance|OnPaint|OnUse#g.nut|d.nut");
}

}  // namespace
