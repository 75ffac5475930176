// Decides, from a package's scanned script files and a level's world script references, which
// script classes the level creates, which files it loads for them, what its scripts need that
// this system lacks, what is wrong in the world's references and which user commands it reads.
// Runs nothing. Pure: no state between calls, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvh_script_scanner.h"

namespace dvh::script {

// The 31 world-object classes of the game whose descendants are instance scripts.
extern const char *const kEntities[31];

// One script reference of the level's world.
struct WorldScript {
  std::string class_name;
  std::string object;   // the naming world object; may be empty
  bool action = false;  // named by one of the object's actions, not by its own script
};

// One script class the level creates.
struct PlannedClass {
  std::string name;
  std::string file;  // the name of the declaring file
  Kind kind = kNone;
  std::vector<std::string> objects;  // the naming world objects, in world order
  bool steps = false;                // it or a base in the package has OnSimStep
};

struct LevelPlan {
  std::vector<std::string> files;  // in package order
  std::vector<PlannedClass> classes;
  std::vector<std::string> missing;  // sorted, no repeats: CE names and handlers this system lacks
  std::vector<std::string> problems;
  uint32_t user_commands = 0;  // bit n-1 for uCMD_USERn
};

// Plans one level. `level` is the scene (only its last path component counts).
LevelPlan PlanLevel(const std::vector<FileInfo> &files, const std::string &level,
                    const std::vector<WorldScript> &world_scripts);

// What one of `files` needs: the CE names its classes and top-level code use that this system
// lacks and the CE handlers its classes define that this system does not call; sorted.
std::vector<std::string> FileRequires(const std::vector<FileInfo> &files, const FileInfo &file);

}  // namespace dvh::script
