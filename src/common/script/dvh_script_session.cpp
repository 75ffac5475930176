/*
 * Runs a level's scripts from the moment its load begins to the moment it is ready. A begin ends
 * the previous VM, settles the game scripts' starting state, scans and plans the level's files and
 * opens a new VM; a ready attaches the object scripts, restores state and runs the start handlers.
 * What must outlive a VM stays in the session: the file scans, the carried state, the level-start
 * copy and the pending save entries. The awaiting_ready flag marks the gap between the two calls,
 * and a ready without it does nothing.
 */
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "dvh_script_session_internal.h"

using dvh::script::Kind;
using dvh::script::Script;

namespace dvh::script {

// Cuts at the last slash of either kind and keeps the extension: "maps/e1\Cave.lvl" gives
// "Cave.lvl". Null, or a path ending in a slash, gives an empty string.
std::string BaseName(const char *path) {
  if (!path) return {};
  const std::string text = path;
  const size_t cut = text.find_last_of("/\\");
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed: tolower has undefined behaviour for a negative char,
  // which a byte above 127 can be.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Formats nothing when there is no log. A line longer than 1023 characters is cut, not split.
void Say(const dvh_script_session *session, const char *format, ...) {
  if (!session->config.log) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  session->config.log(session->config.user, line);
}

// False without a VM and also once the VM reports itself abandoned. Running a handler can bring
// that about, so callers ask again after an invoke instead of keeping an earlier answer.
bool Alive(const dvh_script_session *session) {
  dvh_script_memory_t memory{};
  return session->vm && dvh_script_vm_memory(session->vm, &memory) && !memory.abandoned;
}

// Class Door on object gate1 gives "Door:gate1", which keeps two objects of one class apart in
// logs and VM calls.
std::string OwnerOf(const Script &script) {
  return script.name + ":" + script.object_name;
}

// Only instance scripts need the object in their key, since one class can sit on many objects.
// Game and level scripts have no object name, and OwnerOf would leave them a trailing colon.
std::string KeyOf(const Script &script) {
  return script.kind == kInstance ? OwnerOf(script) : script.name;
}

// Calls the handler on the scripts of one kind, in list order. The results are ignored, so one
// failing script does not keep the others from being called.
void Each(dvh_script_session *session, Kind kind, const char *handler, const dvh_script_arg *args,
          int count) {
  // A handler may not add scripts, but index in case the list is reallocated under us.
  for (size_t i = 0; i < session->scripts.size(); ++i) {
    const Script &script = session->scripts[i];
    if (script.kind == kind)
      dvh_script_vm_invoke(session->vm, script.object, script.name.c_str(), handler, args, count);
  }
}

// The scripts hear of the end while the VM still exists: first the purge, then the destructors,
// instances before game and level scripts. The carried state, the level-start copy and the pending
// entries are left alone, because the next begin may need them.
void EndVm(dvh_script_session *session) {
  if (!session->vm) return;
  Each(session, kGame, "OnWorldPurge");
  Each(session, kLevel, "OnWorldPurge");
  for (Kind kind : {kInstance, kGame, kLevel}) Each(session, kind, "destructor");
  dvh_script_memory_t memory{};
  // Read before the destroy, since the log line below reports the peak of a VM that is gone by
  // then.
  dvh_script_vm_memory(session->vm, &memory);
  dvh_script_vm_destroy(session->vm);
  session->vm = nullptr;
  session->scripts.clear();
  // The last frame points into the VM's draw list and into the textures vector, so it must not
  // outlive either.
  session->frame = {};
  session->textures.clear();
  session->awaiting_ready = false;
  Say(session, "[script] vm destroy level=%s generation=%u peak=%zu abandoned=%d", session->level.c_str(),
      session->generation, static_cast<size_t>(memory.peak), memory.abandoned ? 1 : 0);
}

}  // namespace dvh::script

namespace {

using namespace dvh::script;

// A file is scanned at most once per session, whatever level asks for it.
const FileInfo &Scan(dvh_script_session *session, const std::string &file) {
  // The key is the file name exactly as given. A failed read is cached as well, so a file that
  // could not be read once is not scanned again in this session.
  const auto cached = session->scans.find(file);
  if (cached != session->scans.end()) return cached->second;
  FileInfo info;
  size_t length = 0;
  uint8_t *bytes =
      session->config.read ? session->config.read(session->config.user, file.c_str(), &length) : nullptr;
  if (bytes) {
    // The view covers the block only during the scan. FileInfo holds its own strings, so the block
    // can be freed right after.
    info = ScanFile(file, std::string_view(reinterpret_cast<const char *>(bytes), length));
    std::free(bytes);
  } else {
    info.name = file;
    info.error = "it cannot be read";
  }
  return session->scans.emplace(file, std::move(info)).first->second;
}

// The user value is the session pointer that OpenVm put in log_user; it is turned back here to
// reach the host's log.
void VmLog(uint64_t user, const char *line) {
  const auto *session = reinterpret_cast<const dvh_script_session *>(user);
  if (session->config.log) session->config.log(session->config.user, line);
}

// Step 1 of a begin: the previous level's scripts end; a level change carries the game state.
void EndPrevious(dvh_script_session *session, int entry) {
  // Must run before the session takes the new level's name, because the log lines here and in
  // EndVm name the level that is ending.
  if (!session->vm) return;
  // Only scripts that got their ready are told of the level's end. A level left before that keeps
  // the carried state it was entered with.
  if (entry == DVH_SCRIPT_ENTRY_CHANGE && !session->awaiting_ready) {
    const dvh_script_arg yes{0, 1};
    Each(session, kGame, "OnLevelEnd", &yes, 1);
    Each(session, kLevel, "OnLevelEnd", &yes, 1);
    Say(session, "[script] callback level_end level=%s scripts=%zu", session->level.c_str(),
        session->scripts.size());
    // Captured after OnLevelEnd, so that handler's changes travel too, and before EndVm, which
    // destroys the objects. If the VM was abandoned in the handler, the earlier carried state
    // stays.
    if (Alive(session)) session->carried = Capture(session, kGame);
  }
  EndVm(session);
}

// Step 3 of a begin: the game scripts' starting state by how the level is entered.
void StartingState(dvh_script_session *session, int entry, const uint8_t *state, size_t state_length) {
  // Two stores are set here: carried, the state the game scripts go on with, and level_start, the
  // copy a restart goes back to. A level change falls to the default and uses what EndPrevious
  // captured.
  switch (entry) {
    case DVH_SCRIPT_ENTRY_FRESH:
      session->carried.clear();
      session->level_start.clear();
      session->level_start_level.clear();
      break;
    case DVH_SCRIPT_ENTRY_RESTART:
      // The copy is used only for the level it was taken in, ignoring case: "Cave" matches "cave".
      // For another level carried stays as it is.
      if (Lower(session->level) == Lower(session->level_start_level)) session->carried = session->level_start;
      break;
    case DVH_SCRIPT_ENTRY_SAVE: {
      // Everything older is dropped before decoding, so an absent or unreadable block cannot mix
      // an earlier run's state into the loaded game.
      session->carried.clear();
      session->level_start.clear();
      session->pending.clear();
      session->level_start_level = session->level;
      if (!state || state_length == 0) break;
      std::vector<Entry> entries;
      std::string reason;
      if (!DecodeState(state, state_length, entries, reason)) {
        Say(session, "[script] level=%s save state ignored: %s; the scripts start from their constructors",
            session->level.c_str(), reason.c_str());
        break;
      }
      // Sorts the entries: saved game scripts go to carried, level-start game scripts to
      // level_start, and other saved scripts to pending. Level-start entries of other kinds are
      // dropped. If two game entries share a role and a name, the later one wins.
      for (Entry &saved : entries) {
        if (saved.role == kRoleSaved && saved.kind == kGame)
          session->carried[saved.name] = std::move(saved.slots);
        else if (saved.role == kRoleLevelStart && saved.kind == kGame)
          session->level_start[saved.name] = std::move(saved.slots);
        else if (saved.role == kRoleSaved)
          session->pending.push_back(std::move(saved));
      }
      break;
    }
    default:
      break;
  }
}

// Step 8 of a begin: the VM with the plan's files loaded and its game and level scripts made.
void OpenVm(dvh_script_session *session, LevelPlan plan) {
  // The session keeps the plan because the ready still needs its instance classes and the input
  // hook its user-command bits.
  session->plan = std::move(plan);
  dvh_script_vm_config_t config{};
  config.log = VmLog;
  config.log_user = reinterpret_cast<uint64_t>(session);
  config.instruction_budget = session->config.instruction_budget;
  config.heap_limit = session->config.memory_limit;
  config.allocator = session->config.allocator;
  config.engine = session->config.engine;
  config.random_seed = static_cast<uint32_t>(session->config.random_seed);
  session->vm = dvh_script_vm_create(&config);
  // Without a VM the generation is not raised and awaiting_ready stays false, so the following
  // ready does nothing.
  if (!session->vm) {
    Say(session, "[script] level=%s result=vm_disabled error=the VM could not open within its memory limit",
        session->level.c_str());
    return;
  }
  dvh_script_vm *vm = session->vm;
  dvh_script_vm_set_level(vm, session->level.c_str());
  // Raised only for a VM that opened, so it also counts them; the session's last log line prints
  // it as vms.
  ++session->generation;
  dvh_script_vm_set_world(vm, session->generation, 0);
  dvh_script_memory_t memory{};
  dvh_script_vm_memory(vm, &memory);
  Say(session, "[script] vm create level=%s generation=%u scripts=%zu files=%zu memory_limit=%zu",
      session->level.c_str(), session->generation, session->plan.classes.size(), session->plan.files.size(),
      static_cast<size_t>(memory.limit));
  for (const std::string &file : session->plan.files) {
    size_t length = 0;
    uint8_t *bytes =
        session->config.read ? session->config.read(session->config.user, file.c_str(), &length) : nullptr;
    // A missing file does not stop the others from loading.
    if (!bytes) {
      Say(session, "[script] level=%s file=%s callback=load result=missing", session->level.c_str(),
          file.c_str());
      continue;
    }
    if (dvh_script_vm_load(vm, file.c_str(), bytes, length) == DVH_SCRIPT_OK)
      Say(session, "[script] loaded file=%s", file.c_str());
    std::free(bytes);
  }
  for (const PlannedClass &planned : session->plan.classes) {
    // Instance classes wait for the ready, when their world objects can be looked up. Other kinds
    // get no object here.
    if (planned.kind != kGame && planned.kind != kLevel) continue;
    const char *base = planned.kind == kGame ? "GameScript" : "LevelScript";
    const char *name = planned.name.c_str();
    // The plan rests on a scan of the text; this asks the VM what the class really became after
    // loading.
    if (!dvh_script_vm_extends(vm, name, base)) {
      Say(session,
          "[script] level=%s script=%s result=disabled error=it is not a class derived from %s once loaded",
          session->level.c_str(), name, base);
      continue;
    }
    const int object = dvh_script_vm_instantiate(vm, name, name);
    if (object == 0) continue;
    dvh_script_vm_set_receiver(vm, object);
    Script script;
    script.name = planned.name;
    script.kind = planned.kind;
    script.object = object;
    // Both must hold: the plan allows stepping and the object has the method.
    script.steps = planned.steps && dvh_script_vm_has_method(vm, object, "OnSimStep");
    if (planned.kind == kGame) {
      script.has_paint = dvh_script_vm_has_method(vm, object, "OnPaintHW3D");
      script.has_input = dvh_script_vm_has_method(vm, object, "OnHandleInput");
      script.has_console = dvh_script_vm_has_method(vm, object, "OnConsoleCommand");
    }
    session->scripts.push_back(std::move(script));
  }
  // Set even when no script could be made, so that the ready still runs for this VM.
  session->awaiting_ready = true;
}

// Missing names come first, then problems: missing A and B with problem P give "A,B,P".
std::string JoinRefusal(const LevelPlan &plan) {
  std::string joined;
  for (const std::string &name : plan.missing) joined += (joined.empty() ? "" : ",") + name;
  for (const std::string &problem : plan.problems) joined += (joined.empty() ? "" : ",") + problem;
  return joined;
}

// Step 4 of a ready: each planned instance class on each world object that names it.
void AttachInstances(dvh_script_session *session) {
  // Makes one script per pair of class and object, so a class named by three objects can yield
  // three. A pair that fails is skipped and the rest go on.
  dvh_script_vm *vm = session->vm;
  const dvh_script_engine_t *engine = session->config.engine;
  for (const PlannedClass &planned : session->plan.classes) {
    if (planned.kind != kInstance) continue;
    const std::string base = dvh_script_vm_native_base(vm, planned.name.c_str());
    for (const std::string &object_name : planned.objects) {
      Script script;
      script.name = planned.name;
      script.kind = kInstance;
      script.object_name = object_name;
      const std::string owner = OwnerOf(script);
      // The engine and its functions may each be null; handle 0 stands for not found, and then no
      // type is asked for.
      const uint32_t handle = engine && engine->find ? engine->find(engine->context, object_name.c_str()) : 0;
      const char *type =
          handle && engine->native_type ? engine->native_type(engine->context, handle) : nullptr;
      if (!handle || !type) {
        Say(session, "[script] level=%s script=%s result=missing error=the world has no object of that name",
            session->level.c_str(), owner.c_str());
        continue;
      }
      // The names must be equal. A class extending some other engine class than the object's own
      // type is refused, even a related one.
      if (base != type) {
        Say(session,
            "[script] level=%s script=%s result=disabled error=the class extends %s, the object is a %s",
            session->level.c_str(), owner.c_str(), base.empty() ? "no engine class" : base.c_str(), type);
        continue;
      }
      const int object = dvh_script_vm_attach(vm, owner.c_str(), planned.name.c_str(), handle);
      if (object == 0) continue;
      script.object = object;
      script.handle = handle;
      script.steps = dvh_script_vm_has_method(vm, object, "OnSimStep");
      // Only scripts on the player get these flags, so the speed and jump hooks pass over the same
      // methods on other objects.
      if (base == "CPlayer") {
        script.has_speed_factor = dvh_script_vm_has_method(vm, object, "fGetSpeedFactor");
        script.has_jump_factor = dvh_script_vm_has_method(vm, object, "fGetJumpFactor");
        script.has_jump = dvh_script_vm_has_method(vm, object, "OnJump");
      }
      session->scripts.push_back(std::move(script));
    }
  }
}

}  // namespace

dvh_script_session *dvh_script_session_create(const dvh_script_session_config *config) {
  auto *session = new dvh_script_session;
  // The record is copied, but the engine and allocator it points to are not, so they must live as
  // long as the session.
  if (config) session->config = *config;
  session->uses_only = session->config.uses_only != 0;
  return session;
}

void dvh_script_session_destroy(dvh_script_session *session) {
  if (!session) return;
  // Ended while the session is still whole, since the handlers' log lines pass through it.
  EndVm(session);
  if (session->generation != 0) Say(session, "[script] session end vms=%u", session->generation);
  delete session;
}

void dvh_script_session_add_file(dvh_script_session *session, const char *file) {
  if (session && file && *file) session->files.push_back(file);
}

void dvh_script_session_add_level_file(dvh_script_session *session, const char *level, const char *file) {
  if (!session || !level || !file || !*file) return;
  // One level-file use switches the whole session: from then on, a level without uses of its own
  // loads no script files.
  session->uses_only = true;
  session->level_uses.push_back({Lower(BaseName(level)), file});
}

void dvh_script_session_add_reference(dvh_script_session *session, const char *level, const char *object,
                                      const char *class_name, int from_action) {
  if (!session || !level || !object || !*object) return;
  // The level is stored as a lower-case base name, the form a begin compares with. The object and
  // class names keep their case.
  session->references.push_back(
      {Lower(BaseName(level)), object, class_name ? class_name : "", from_action != 0});
}

int dvh_script_session_has_vm(const dvh_script_session *session) {
  return session && session->vm ? 1 : 0;
}

uint32_t dvh_script_session_generation(const dvh_script_session *session) {
  return session ? session->generation : 0;
}

int dvh_script_session_memory(const dvh_script_session *session, dvh_script_memory_t *out) {
  // Without a VM the caller's record is left untouched.
  return session && session->vm && out && dvh_script_vm_memory(session->vm, out) ? 1 : 0;
}

size_t dvh_script_session_scripts(const dvh_script_session *session, int *stepping) {
  if (stepping) *stepping = 0;
  if (!session) return 0;
  if (stepping)
    for (const Script &script : session->scripts) *stepping += script.steps ? 1 : 0;
  return session->scripts.size();
}

uint32_t dvh_script_session_user_commands(const dvh_script_session *session) {
  // The plan stays in the session after its VM ends, hence the test for a VM.
  return session && session->vm ? session->plan.user_commands : 0;
}

void dvh_script_level_begin(dvh_script_session *session, const char *scene, int entry, const uint8_t *state,
                            size_t state_length) {
  if (!session) return;
  // The order matters: the old level ends under its old name, and StartingState compares and logs
  // the new one.
  EndPrevious(session, entry);
  session->level = BaseName(scene);
  session->entry = entry;
  StartingState(session, entry, state, state_length);
  // Lower case only for matching references and level uses; the session keeps the name as written
  // for the logs.
  const std::string level = Lower(session->level);

  std::vector<WorldScript> world;
  for (const Reference &ref : session->references)
    if (ref.level == level) world.push_back({ref.class_name, ref.object, ref.from_action});
  std::vector<FileInfo> files;
  if (session->uses_only) {
    for (const LevelUse &use : session->level_uses)
      if (use.level == level) files.push_back(Scan(session, use.file));
  } else {
    for (const std::string &file : session->files) files.push_back(Scan(session, file));
  }
  LevelPlan plan = PlanLevel(files, session->level, world);

  // Missing names refuse the level only when it has classes to run, while a problem refuses it
  // either way. With no classes and one missing name, the branch below ends the begin quietly.
  if ((!plan.classes.empty() && !plan.missing.empty()) || !plan.problems.empty()) {
    Say(session,
        "[script] level=%s vm=none result=refused error=its scripts need what the port does not have: %s",
        session->level.c_str(), JoinRefusal(plan).c_str());
    return;
  }
  if (plan.classes.empty()) {
    if (!session->pending.empty()) {
      Say(session, "[script] level=%s save state of %zu level scripts skipped: the level needs no script now",
          session->level.c_str(), session->pending.size());
      session->pending.clear();
    }
    return;
  }
  OpenVm(session, std::move(plan));
}

void dvh_script_level_ready(dvh_script_session *session, int ok) {
  if (!session || !session->vm || !session->awaiting_ready) return;
  // Cleared first, so a second ready for the same begin is ignored.
  session->awaiting_ready = false;
  if (!ok) {
    Say(session, "[script] level=%s the game's load failed: its scripts stop", session->level.c_str());
    EndVm(session);
    return;
  }
  dvh_script_vm_set_world(session->vm, session->generation, 1);
  // Attached before the restore, so the object scripts are already in the list when state is
  // handed back.
  AttachInstances(session);
  RestoreAll(session);

  const dvh_script_arg yes{0, 1}, no{0, 0};
  // A loaded game resumes instead of starting: no OnGameStart, no OnLevelStart, and no new
  // level-start copy, since that came with the save.
  if (session->entry == DVH_SCRIPT_ENTRY_SAVE) {
    Each(session, kInstance, "OnPostLoad");
    for (Kind kind : {kInstance, kGame, kLevel}) Each(session, kind, "OnScriptInit", &yes, 1);
    Say(session, "[script] callback script_init level=%s save=1 scripts=%zu", session->level.c_str(),
        session->scripts.size());
    return;
  }
  Each(session, kInstance, "OnScriptInit", &no, 1);
  // Game scripts are told true only after a level change. Instance and level scripts get false on
  // each of these entries.
  Each(session, kGame, "OnScriptInit", session->entry == DVH_SCRIPT_ENTRY_CHANGE ? &yes : &no, 1);
  Each(session, kLevel, "OnScriptInit", &no, 1);
  if (session->entry == DVH_SCRIPT_ENTRY_FRESH) Each(session, kGame, "OnGameStart");
  const bool same_start = Lower(session->level) == Lower(session->level_start_level);
  // A restart of the same level keeps the old copy, so repeated restarts return to the same state.
  // The copy is taken before OnLevelStart, which therefore runs again on top of it.
  if (!(session->entry == DVH_SCRIPT_ENTRY_RESTART && same_start) && Alive(session)) {
    session->level_start = Capture(session, kGame);
    session->level_start_level = session->level;
  }
  Each(session, kGame, "OnLevelStart");
  Each(session, kLevel, "OnLevelStart");
  Say(session, "[script] callback level_start level=%s scripts=%zu", session->level.c_str(),
      session->scripts.size());
}
