/*
 * Turns scanned script files and the world's references into the plan of one level. Index maps
 * class and top-level names to the files that declare them and answers questions about
 * inheritance, kind and lacking names. Planner picks the classes: game and level scripts from the
 * files, action and instance scripts from the world. Each pick marks the files of its inheritance
 * chain as needed, Close widens that set by the names in use, and Gather reads the finished set
 * for the rest of the plan. The order matters because each step reads what earlier ones stored; an
 * idle level keeps an empty plan.
 */
#include "dvh_script_planner.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "dvh_script_registry.h"

namespace dvh::script {

// KindOf compares these exactly with the name at the root of a class's bases, so their order has
// no effect there.
const char *const kEntities[31] = {
    "CInstance",        "CBoundaryBox",      "CBackdrop",      "CMuzzleFlash",     "CHitSpang",
    "CTerrainObj",      "CSocket",           "CEntity",        "CAnimate",         "CAnimal",
    "CPlayer",          "CEntityAttached",   "CCamera",        "CEntityLight",     "CTeleport",
    "CEntityWater",     "CWaterDisturbance", "CGun",           "CTrigger",         "CLocationTrigger",
    "CCreatureTrigger", "CObjectTrigger",    "CMagnetTrigger", "CStartTrigger",    "CCollisionTrigger",
    "CSequenceTrigger", "CBooleanTrigger",   "CTimerTrigger",  "CVariableTrigger", "CMoreMassTrigger",
    "CScriptTrigger"};

namespace {

using Names = std::set<std::string>;

// Where a class is declared: the file's position and the record itself.
struct Where {
  size_t file;
  // Points into the caller's vector, which must stay alive and unchanged while the Index is in
  // use.
  const ClassInfo *info;
};

// Built for one planning call over every scanned file of the package.
class Index {
 public:
  // Later entries overwrite earlier ones, so a name declared twice leads to its last declaration.
  // declared_ also takes method names: the scanner counts a method's own name among the names
  // used, and without this a method that shares a CE name would be reported as missing.
  explicit Index(const std::vector<FileInfo> &files) : files_(files) {
    for (size_t f = 0; f < files.size(); ++f) {
      for (const ClassInfo &cls : files[f].classes) {
        classes_[cls.name] = {f, &cls};
        declared_.insert(cls.name);
        declared_.insert(cls.methods.begin(), cls.methods.end());
      }
      for (const std::string &name : files[f].declares) {
        globals_[name] = f;
        declared_.insert(name);
      }
    }
  }

  const std::vector<FileInfo> &files() const { return files_; }
  const Where *Find(const std::string &name) const {
    const auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : &found->second;
  }
  // Whether the class is the one its name stands for (a later one of the same name wins).
  bool IsDeclaration(const ClassInfo &cls) const {
    // Compared by address, so cls must be a record inside the vector the Index was built on; an
    // equal copy would not match.
    const Where *where = Find(cls.name);
    return where && where->info == &cls;
  }
  const size_t *Global(const std::string &name) const {
    const auto found = globals_.find(name);
    return found == globals_.end() ? nullptr : &found->second;
  }

  // The declaration of `name` and then its bases, stopping at a cycle or 32 records.
  std::vector<Where> Chain(const std::string &name) const {
    std::vector<Where> chain;
    // A base that the package does not declare ends the walk and is not part of the chain. With A
    // extends B and B extends A the result is A, B.
    for (const Where *where = Find(name); where && chain.size() < 32; where = Find(where->info->base)) {
      if (std::any_of(chain.begin(), chain.end(), [where](const Where &w) { return w.info == where->info; }))
        break;
      chain.push_back(*where);
    }
    return chain;
  }

  // The kind follows from the base named by the last record of the chain. With Door extends Base
  // and Base extends CTrigger the chain is Door, Base, the root is CTrigger and the result is
  // kInstance. A name without a record is its own root.
  Kind KindOf(const std::string &name) const {
    const std::vector<Where> chain = Chain(name);
    const std::string &root = chain.empty() ? name : chain.back().info->base;
    if (root == "GameScript") return kGame;
    if (root == "LevelScript") return kLevel;
    if (root == "ActionType") return kAction;
    if (std::any_of(std::begin(kEntities), std::end(kEntities), [&root](const char *e) { return root == e; }))
      return kInstance;
    return kNone;
  }

  // The class's own methods come first, then those of its bases. An overridden method appears more
  // than once, which the searches and sets of the callers tolerate.
  std::vector<std::string> Methods(const std::string &name) const {
    std::vector<std::string> methods;
    for (const Where &where : Chain(name))
      methods.insert(methods.end(), where.info->methods.begin(), where.info->methods.end());
    return methods;
  }

  Names Uses(const std::string &name) const {
    Names uses;
    for (const Where &where : Chain(name)) uses.insert(where.info->uses.begin(), where.info->uses.end());
    return uses;
  }

  // A CE name that neither this system nor the package (nor the file's own locals) provides.
  bool Missing(const std::string &name, const FileInfo &file) const {
    // The scanned uses hold plain words of all sorts, member names and locals included, so a word
    // outside the CE list is not reported at all. Locals excuse a name in the whole file, not just
    // in the function that has them.
    return IsCeName(name) && !IsImplemented(name) && !declared_.count(name) && !file.locals.count(name);
  }

  // Adds to `out` what a class of that kind lacks.
  void Requirements(const std::string &name, Kind kind, Names &out) const {
    const Where *where = Find(name);
    if (!where) return;
    const FileInfo &file = files_[where->file];
    for (const std::string &use : Uses(name))
      if (Missing(use, file)) out.insert(use);
    // A method is lacking when the CE API knows it as a handler for this kind but the session does
    // not call it. Other methods are the script's own and add nothing.
    for (const std::string &method : Methods(name))
      if (KnownHandler(kind, method) && !IsDrivenHandler(kind, method)) out.insert(method);
  }

  // Whether a game or level class has anything to do during play, or anything to report.
  bool Active(const std::string &name, Kind kind) const {
    Names lacking;
    Requirements(name, kind, lacking);
    // Something lacking makes a class active even if it would do nothing in play, since otherwise
    // the plan would stay empty and the lack would go unreported.
    if (!lacking.empty()) return true;
    // These handlers do not make a class active by themselves: a class that lacks nothing and
    // whose known handlers are all in this list is idle.
    static const std::string_view kQuiet[] = {"constructor", "destructor", "OnScriptInit", "OnPrepareSave",
                                              "OnWorldPurge"};
    for (const std::string &method : Methods(name))
      if (KnownHandler(kind, method) &&
          std::find(std::begin(kQuiet), std::end(kQuiet), method) == std::end(kQuiet))
        return true;
    return false;
  }

 private:
  const std::vector<FileInfo> &files_;
  std::map<std::string, Where> classes_;
  std::map<std::string, size_t> globals_;
  Names declared_;
};

std::string BaseName(const std::string &path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Lowers ASCII letters and keeps the extension, so Worlds\Dock.SCN and dock.scn both give
// dock.scn.
std::string SceneKey(const std::string &path) {
  std::string key = BaseName(path);
  for (char &c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// A class without a scene list applies to every level. Scenes are compared by SceneKey, so folder
// and letter case make no difference.
bool Applies(const ClassInfo &cls, const std::string &level) {
  if (!cls.has_scenes) return true;
  const std::string key = SceneKey(level);
  return std::any_of(cls.scenes.begin(), cls.scenes.end(),
                     [&key](const std::string &scene) { return SceneKey(scene) == key; });
}

std::string Describe(Kind kind) {
  // KindName would call this kind "unknown", so the problem text gets its own wording.
  if (kind == kNone) return "a class of no CE kind";
  return std::string(kind == kGame || kind == kLevel ? "a " : "an ") + KindName(kind) + " script";
}

class Planner {
 public:
  // Keeps references to both arguments, so a Planner must not outlive them.
  Planner(const std::vector<FileInfo> &files, const std::string &level) : index_(files), level_(level) {}

  LevelPlan Plan(const std::vector<WorldScript> &world_scripts);

 private:
  const std::vector<FileInfo> &files() const { return index_.files(); }
  // Calls fn(class, kind) for every class that is its name's declaration, files and classes in order.
  template <typename Fn>
  void EachDeclaration(Fn fn) const {
    for (const FileInfo &file : files())
      for (const ClassInfo &cls : file.classes)
        if (index_.IsDeclaration(cls)) fn(cls, index_.KindOf(cls.name));
  }
  bool LevelActive(const std::vector<WorldScript> &world_scripts) const;
  void Add(const std::string &name, Kind kind, std::vector<std::string> objects);
  void World(const std::vector<WorldScript> &world_scripts);
  void Close();
  void Gather();

  Index index_;
  const std::string &level_;
  LevelPlan plan_;
  // Positions of the files to load. The set drops repeats and is walked in ascending order, which
  // puts the plan's files in package order.
  std::set<size_t> needed_;
};

bool Planner::LevelActive(const std::vector<WorldScript> &world_scripts) const {
  // One world reference is enough, even one that names an undeclared class, because its problem
  // has to reach the plan.
  if (!world_scripts.empty()) return true;
  bool active = false;
  for (Kind wanted : {kGame, kLevel}) {
    EachDeclaration([&](const ClassInfo &cls, Kind kind) {
      // EachDeclaration has no early exit, so the test of active first skips the costly check once
      // a class has been found.
      if (!active && kind == wanted && (kind != kLevel || Applies(cls, level_)))
        active = index_.Active(cls.name, kind);
    });
  }
  return active;
}

// The name must be declared in the package, as its record is used right away: Plan passes
// declarations and World tests Find before calling.
void Planner::Add(const std::string &name, Kind kind, std::vector<std::string> objects) {
  const Where *where = index_.Find(name);
  PlannedClass planned;
  planned.name = name;
  planned.file = files()[where->file].name;
  planned.kind = kind;
  planned.objects = std::move(objects);
  const std::vector<std::string> methods = index_.Methods(name);
  planned.steps = std::find(methods.begin(), methods.end(), "OnSimStep") != methods.end();
  plan_.classes.push_back(std::move(planned));
  // Bases may stand in other files, so the file of each record in the chain is needed, not just
  // the class's own.
  for (const Where &record : index_.Chain(name)) needed_.insert(record.file);
}

void Planner::World(const std::vector<WorldScript> &world_scripts) {
  struct Group {
    std::string key;
    const WorldScript *first;
    std::vector<std::string> objects;
  };
  std::vector<Group> groups;
  for (const WorldScript &ref : world_scripts) {
    // The leading digit keeps two roles of one class apart: Foo named by an action and Foo as an
    // object's own script form the groups 1Foo and 0Foo, each checked against its own kind.
    const std::string key = (ref.action ? "1" : "0") + ref.class_name;
    auto group = std::find_if(groups.begin(), groups.end(), [&key](const Group &g) { return g.key == key; });
    // The insertion may move the vector's storage, so group is taken anew from its result.
    if (group == groups.end()) group = groups.insert(groups.end(), Group{key, &ref, {}});
    if (!ref.object.empty()) group->objects.push_back(ref.object);
  }
  for (Group &group : groups) {
    const std::string &name = group.first->class_name;
    const bool action = group.first->action;
    // A group gives at most one problem, which names its first object however many refer to the
    // class.
    const std::string subject = group.objects.empty() ? "an object" : group.objects.front();
    if (!index_.Find(name)) {
      plan_.problems.push_back(std::string(action ? "an action 99 of " : "") + subject +
                               " names the script class " + name +
                               ", which no script of the package declares");
      continue;
    }
    const Kind kind = index_.KindOf(name);
    // An action has to name an action class, and an object's own script an instance class. A game
    // or level class named by the world is a problem in either role.
    if ((action && kind == kAction) || (!action && kind == kInstance)) {
      Add(name, kind, std::move(group.objects));
    } else {
      plan_.problems.push_back(subject + " names the script class " + name + ", " + Describe(kind) +
                               ", as its " + (action ? "ScriptAT" : "Script"));
    }
  }
}

// Adds every file that declares at top level a name that something loaded uses, until no pass adds one.
void Planner::Close() {
  // Suppose a planned class uses Foo from file b, and Foo uses Bar from file c. The first pass
  // adds b, the second reads b's names and adds c, the third adds nothing and ends the loop. The
  // set can only grow up to the number of files, so the loop ends.
  for (bool added = true; added;) {
    added = false;
    Names names;
    for (const PlannedClass &planned : plan_.classes) {
      const Names uses = index_.Uses(planned.name);
      names.insert(uses.begin(), uses.end());
    }
    for (size_t f : needed_) {
      const FileInfo &file = files()[f];
      names.insert(file.uses.begin(), file.uses.end());
      // Classes of no script kind are helpers that loaded code may use, so their names count. A
      // class of a script kind counts through the planned classes above, so an unplanned one does
      // not pull in further files.
      for (const ClassInfo &cls : file.classes)
        if (index_.KindOf(cls.name) == kNone) names.insert(cls.uses.begin(), cls.uses.end());
    }
    // needed_ grows here, after the walk over it has ended; the names of a file added now are read
    // in the next pass.
    for (const std::string &name : names)
      if (const size_t *f = index_.Global(name)) added |= needed_.insert(*f).second;
  }
}

// The plan's files, requirements, problems of unscanned files and user commands.
void Planner::Gather() {
  // Runs after Close, when needed_ is complete. Collecting in a set gives the missing names their
  // sorted order without repeats.
  Names lacking;
  for (const PlannedClass &planned : plan_.classes) index_.Requirements(planned.name, planned.kind, lacking);
  for (size_t f : needed_) {
    const FileInfo &file = files()[f];
    plan_.files.push_back(file.name);
    for (const std::string &use : file.uses)
      if (index_.Missing(use, file)) lacking.insert(use);
    for (const ClassInfo &cls : file.classes) {
      // Planned classes were checked above, handlers included. Of the other classes in these
      // files, those of no script kind are checked for names alone, and unplanned ones of a script
      // kind are left out.
      if (!index_.IsDeclaration(cls) || index_.KindOf(cls.name) != kNone) continue;
      for (const std::string &use : index_.Uses(cls.name))
        if (index_.Missing(use, file)) lacking.insert(use);
    }
  }
  plan_.missing.assign(lacking.begin(), lacking.end());
  for (size_t f : needed_)
    if (!files()[f].error.empty()) plan_.problems.push_back(files()[f].name + ": " + files()[f].error);
  for (size_t f : needed_) {
    const FileInfo &file = files()[f];
    for (int n = 1; n <= 8; ++n) {
      const std::string command = "uCMD_USER" + std::to_string(n);
      bool used = file.uses.count(command) != 0;
      for (const ClassInfo &cls : file.classes) used = used || cls.uses.count(command) != 0;
      // uCMD_USER1 sets bit 0 and uCMD_USER3 sets bit 2, value 4. A use in any class of a needed
      // file counts, planned or not.
      if (used) plan_.user_commands |= 1u << (n - 1);
    }
  }
}

LevelPlan Planner::Plan(const std::vector<WorldScript> &world_scripts) {
  if (!LevelActive(world_scripts)) return plan_;
  // Game classes come before level classes whatever their file order, and the world's classes
  // follow both.
  for (Kind wanted : {kGame, kLevel}) {
    EachDeclaration([&](const ClassInfo &cls, Kind kind) {
      if (kind == wanted && (kind != kLevel || Applies(cls, level_))) Add(cls.name, kind, {});
    });
  }
  World(world_scripts);
  Close();
  Gather();
  return plan_;
}

}  // namespace

LevelPlan PlanLevel(const std::vector<FileInfo> &files, const std::string &level,
                    const std::vector<WorldScript> &world_scripts) {
  return Planner(files, level).Plan(world_scripts);
}

std::vector<std::string> FileRequires(const std::vector<FileInfo> &files, const FileInfo &file) {
  // Built over the whole package, so a name that another file declares is not reported as lacking.
  const Index index(files);
  Names lacking;
  for (const ClassInfo &cls : file.classes) index.Requirements(cls.name, index.KindOf(cls.name), lacking);
  for (const std::string &use : file.uses)
    if (index.Missing(use, file)) lacking.insert(use);
  return {lacking.begin(), lacking.end()};
}

}  // namespace dvh::script
