// The per-frame hooks: paint, control input, modal keys, console commands, the player's speed and
// jump, creatures' bites and the game step.
#include <cmath>

#include "dvh_script_session_internal.h"

using namespace dvh::script;

namespace {

// Scripts reach nothing between a begin and its ready.
bool Live(const dvh_script_session *session) {
  // Used by the hooks that must not touch an abandoned VM. Null is tested first, as Alive reads
  // the session.
  return session && Alive(session) && !session->awaiting_ready;
}
bool Open(const dvh_script_session *session) {
  // A weaker test than Live: it does not ask whether the VM was abandoned.
  return session && session->vm && !session->awaiting_ready;
}

// Finds the script behind an object number of the VM, such as the modal holder; null when no
// script has it.
Script *ByObject(dvh_script_session *session, int object) {
  for (Script &script : session->scripts)
    if (script.object == object) return &script;
  return nullptr;
}

// If several classes are attached to one world object, the first one in the list answers. Game and
// level scripts are passed over, as they have no world object.
Script *ByHandle(dvh_script_session *session, uint32_t handle) {
  for (Script &script : session->scripts)
    if (script.kind == kInstance && script.handle == handle) return &script;
  return nullptr;
}

// Ends a modal mode whose holder is no longer listed or whose class the VM has disabled; otherwise
// input would keep going to a script that cannot answer. The VM must exist when this is called.
void ReleaseDeadModal(dvh_script_session *session) {
  const int modal = dvh_script_vm_modal(session->vm);
  if (modal == 0) return;
  const Script *holder = ByObject(session, modal);
  if (holder && !dvh_script_vm_disabled(session->vm, holder->name.c_str())) return;
  dvh_script_vm_release_modal(session->vm);
  Say(session, "[script] level=%s modal mode released: its script stopped", session->level.c_str());
}

void AbortModal(dvh_script_session *session, const char *reason) {
  // The holder's number is read before the release, which ends the mode. OnModalAborted then runs
  // with the mode already over.
  const int modal = dvh_script_vm_modal(session->vm);
  dvh_script_vm_release_modal(session->vm);
  Script *holder = ByObject(session, modal);
  if (!holder) return;
  Say(session, "[script] level=%s script=%s modal mode aborted: %s", session->level.c_str(),
      holder->name.c_str(), reason);
  dvh_script_vm_invoke(session->vm, holder->object, holder->name.c_str(), "OnModalAborted", nullptr, 0);
}

// A factor handler's answer: a finite number, negative ones as 0; else the fallback.
float Factor(dvh_script_session *session, const Script &script, const char *handler,
             const dvh_script_arg *args, int count, float fallback) {
  double number = 0;
  int kind = 0;
  const std::string owner = OwnerOf(script);
  // Only a successful call with a result of kind 1 counts; anything else gives the fallback.
  if (dvh_script_vm_invoke_number(session->vm, script.object, owner.c_str(), handler, args, count, &number,
                                  &kind) != DVH_SCRIPT_OK ||
      kind != 1)
    return fallback;
  const float f = static_cast<float>(number);
  // Tested after the narrowing to float, so a double that becomes infinite there is caught along
  // with NaN.
  if (!std::isfinite(f)) return fallback;
  return f < 0 ? 0.0f : f;
}

}  // namespace

const dvh_script_frame_t *dvh_script_level_paint(dvh_script_session *session) {
  if (!session) return nullptr;
  // Emptied before the first test, so even an early return hands out a zeroed frame and no
  // pointers from the last paint. Only a null session gives null.
  session->frame = {};
  session->textures.clear();
  if (!Live(session)) return &session->frame;
  dvh_script_vm *vm = session->vm;
  ReleaseDeadModal(session);
  dvh_script_vm_begin_paint(vm);
  for (size_t i = 0; i < session->scripts.size(); ++i) {
    const Script &script = session->scripts[i];
    if (!script.has_paint) continue;
    // When a handler fails, what it had drawn so far is dropped and the other scripts' draws stay.
    // The VM is asked for first, since the failure may have abandoned it.
    if (dvh_script_vm_invoke(vm, script.object, script.name.c_str(), "OnPaintHW3D", nullptr, 0) ==
            DVH_SCRIPT_FAILED &&
        Alive(session))
      dvh_script_vm_drop_draws(vm, script.object);
  }
  dvh_script_vm_end_paint(vm);
  // A handler may have abandoned the VM; the frame is still all zero here.
  if (!Alive(session)) return &session->frame;
  const std::vector<dvh_draw_cmd_t> &draws = dvh_script_vm_draw_list(vm);
  const uint32_t count = dvh_script_vm_texture_count(vm);
  // Ids begin at 1, so the end is included: a count of 3 asks for 1, 2 and 3.
  for (uint32_t id = 1; id <= count; ++id) {
    dvh_draw_texture_t texture{};
    if (dvh_script_vm_texture(vm, id, &texture)) session->textures.push_back(texture);
  }
  const dvh_script_engine_t *engine = session->config.engine;
  uint32_t width = 0, height = 0;
  if (engine && engine->screen_size && engine->screen_size(engine->context, &width, &height) && width > 0 &&
      height > 0) {
    session->frame.generation = session->generation;
    session->frame.width = static_cast<int32_t>(width);
    session->frame.height = static_cast<int32_t>(height);
    // The frame borrows these arrays. The textures pointer is taken after the last push_back,
    // because growth could move the vector's block.
    session->frame.draws = draws.data();
    session->frame.draw_count = static_cast<int32_t>(draws.size());
    session->frame.textures = session->textures.data();
    session->frame.texture_count = static_cast<int32_t>(session->textures.size());
  }
  return &session->frame;
}

const dvh_script_frame_t *dvh_script_level_paint_frame(const dvh_script_session *session) {
  // Returns the last paint's result without running any handler.
  return session ? &session->frame : nullptr;
}

void dvh_script_level_input(dvh_script_session *session, const dvh_script_input_t *input,
                            dvh_script_input_result_t *result) {
  // Zeroed first, so every early return below reports no modal mode.
  if (result) *result = {};
  if (!Live(session) || !input) return;
  dvh_script_vm *vm = session->vm;
  ReleaseDeadModal(session);
  const dvh_script_engine_t *engine = session->config.engine;
  // A dead player ends the mode before any handler sees this pass; the plain input handlers then
  // run in the same pass, unless the mode was opened again.
  if (dvh_script_vm_modal(vm) && engine && engine->player && engine->health) {
    const uint32_t player = engine->player(engine->context);
    float health = 0;
    int32_t dead = 0;
    if (player && engine->health(engine->context, player, &health, &dead) && dead)
      AbortModal(session, "the player died");
  }
  const uint32_t commands = session->plan.user_commands;
  // Scripts see only the command bits the plan lists: commands 5 and held 6 give 4. The two
  // movement numbers pass unmasked.
  dvh_script_vm_set_input(vm, 1, input->held & commands, input->pressed & commands, input->move_x,
                          input->move_y);
  int answer = 0;
  // The modal holder gets the input alone, and OnHandleInput is not called on any script. A failed
  // call or a result of kind 0 leaves the answer at 0.
  if (const int modal = dvh_script_vm_modal(vm)) {
    if (Script *holder = ByObject(session, modal)) {
      double number = 0;
      int kind = 0;
      if (dvh_script_vm_invoke_number(vm, holder->object, holder->name.c_str(), "OnHandleModalInput", nullptr,
                                      0, &number, &kind) == DVH_SCRIPT_OK &&
          kind != 0)
        answer = number != 0 ? 1 : 0;
    }
  } else {
    for (size_t i = 0; i < session->scripts.size(); ++i)
      if (session->scripts[i].has_input)
        dvh_script_vm_invoke(vm, session->scripts[i].object, session->scripts[i].name.c_str(),
                             "OnHandleInput", nullptr, 0);
  }
  if (!Alive(session)) return;
  // Switched off again after the handlers, so this pass's input does not linger into other hooks.
  dvh_script_vm_set_input(vm, 0, 0, 0, 0, 0);
  ReleaseDeadModal(session);
  // Asked again because the handlers may have opened or ended the mode. One opened in this pass
  // reports modal 1 with answer 0, and the answer of a script that just ended its mode is dropped.
  if (result && dvh_script_vm_modal(vm)) {
    result->modal = 1;
    result->answer = answer;
  }
}

int dvh_script_level_key(dvh_script_session *session, int key, int down, int shift, int control, int alt) {
  if (!Live(session)) return 0;
  ReleaseDeadModal(session);
  const int modal = dvh_script_vm_modal(session->vm);
  Script *holder = modal ? ByObject(session, modal) : nullptr;
  // Without a script in modal mode the key is left to the game.
  if (!holder) return 0;
  if (key >= 112 && key <= 135) return 0;  // F1 to F24 stay with the game
  // Press and release are both taken while a script holds the mode, but only the press aborts it.
  // The release that follows normally finds no holder and goes to the game.
  if (key == 27) {
    if (down) AbortModal(session, "Escape");
    return 1;
  }
  // Each argument's kind tells which field is filled: 3 the integer, 0 the boolean.
  dvh_script_arg args[5] = {};
  args[0].kind = 3, args[0].integer = key;
  args[1].kind = 0, args[1].boolean = down != 0;
  args[2].kind = 0, args[2].boolean = shift != 0;
  args[3].kind = 0, args[3].boolean = control != 0;
  args[4].kind = 0, args[4].boolean = alt != 0;
  dvh_script_vm_invoke(session->vm, holder->object, holder->name.c_str(), "OnModalKey", args, 5);
  if (Alive(session)) ReleaseDeadModal(session);
  // The key counts as taken whatever the handler answered, even if it failed.
  return 1;
}

int dvh_script_level_modal(const dvh_script_session *session) {
  return session && session->vm && dvh_script_vm_modal(session->vm) ? 1 : 0;
}

int dvh_script_level_console(dvh_script_session *session, const char *command, const char *argument) {
  if (!Live(session) || !command || !*command) return 0;
  dvh_script_arg args[2] = {};
  args[0].kind = 2, args[0].text = command;
  // A null argument becomes an empty string, so the handler gets two strings either way.
  args[1].kind = 2, args[1].text = argument ? argument : "";
  for (size_t i = 0; i < session->scripts.size(); ++i) {
    const Script &script = session->scripts[i];
    if (script.kind != kGame || !script.has_console) continue;
    double number = 0;
    int kind = 0;
    const int called = dvh_script_vm_invoke_number(session->vm, script.object, script.name.c_str(),
                                                   "OnConsoleCommand", args, 2, &number, &kind);
    // An abandoned VM ends the search, and the command counts as unclaimed.
    if (!Alive(session)) return 0;
    // The first script to claim the command wins and later ones are not asked. A nonzero result of
    // another kind than 2 is no claim.
    if (called == DVH_SCRIPT_OK && kind == 2 && number != 0) {
      Say(session, "[script] level=%s console command=%s handled by script=%s", session->level.c_str(),
          command, script.name.c_str());
      return 1;
    }
  }
  return 0;
}

int dvh_script_level_drives_player(const dvh_script_session *session) {
  if (!Live(session)) return 0;
  // A script with only OnJump does not count, as it changes neither speed nor jump.
  for (const Script &script : session->scripts)
    if (script.has_speed_factor || script.has_jump_factor) return 1;
  return 0;
}

float dvh_script_level_speed_factor(dvh_script_session *session, uint32_t handle, float speed) {
  if (!Live(session) || handle == 0) return speed;
  const Script *script = ByHandle(session, handle);
  if (!script || !script->has_speed_factor) return speed;
  dvh_script_arg arg{};
  arg.kind = 1, arg.number = speed;
  // The answer takes the place of the speed and is not multiplied by it here: for speed 300, an
  // answer of 150 returns 150, -20 returns 0, and a failed call returns 300.
  return Factor(session, *script, "fGetSpeedFactor", &arg, 1, speed);
}

float dvh_script_level_jump_factor(dvh_script_session *session, uint32_t handle) {
  if (!Live(session) || handle == 0) return 1.0f;
  const Script *script = ByHandle(session, handle);
  if (!script || !script->has_jump_factor) return 1.0f;
  // The fallback is 1, the value also returned when no script has a say.
  return Factor(session, *script, "fGetJumpFactor", nullptr, 0, 1.0f);
}

void dvh_script_level_jump(dvh_script_session *session, uint32_t handle) {
  if (!Live(session) || handle == 0) return;
  const Script *script = ByHandle(session, handle);
  if (script && script->has_jump)
    dvh_script_vm_invoke(session->vm, script->object, OwnerOf(*script).c_str(), "OnJump", nullptr, 0);
}

void dvh_script_level_act_bite(dvh_script_session *session, uint32_t attacker, uint32_t target,
                               const float position[3], int feint, float value) {
  // The attacker's script gets the call, not the target's; a target of 0 is passed on as it is.
  if (!Open(session) || attacker == 0 || !position) return;
  const Script *script = ByHandle(session, attacker);
  if (!script) return;
  dvh_script_arg args[4] = {};
  // The handler's order differs from this function's: target, position, value, then feint.
  args[0].kind = 5, args[0].world_object = target;
  args[1].kind = 4, args[1].vector[0] = position[0], args[1].vector[1] = position[1],
  args[1].vector[2] = position[2];
  args[2].kind = 1, args[2].number = value;
  args[3].kind = 0, args[3].boolean = feint != 0;
  dvh_script_vm_invoke(session->vm, script->object, OwnerOf(*script).c_str(), "OnActBite", args, 4);
}

void dvh_script_level_step(dvh_script_session *session, float seconds) {
  // Written as a negation so that NaN is turned away along with zero and negative times.
  if (!Open(session) || !(seconds > 0)) return;
  dvh_script_arg arg{};
  arg.kind = 1, arg.number = seconds;
  for (size_t i = 0; i < session->scripts.size(); ++i) {
    const Script &script = session->scripts[i];
    if (!script.steps) continue;
    // An object script also needs the VM's consent for its handle on each step; game and level
    // scripts depend on their steps flag alone.
    if (script.kind == kInstance) {
      if (dvh_script_vm_stepping(session->vm, script.handle))
        dvh_script_vm_invoke(session->vm, script.object, OwnerOf(script).c_str(), "OnSimStep", &arg, 1);
    } else {
      dvh_script_vm_invoke(session->vm, script.object, script.name.c_str(), "OnSimStep", &arg, 1);
    }
  }
}
