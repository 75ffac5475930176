// Message boxes that never hold the process: each box runs on a thread of its own, so the
// game's frames and the handling of SIGINT and SIGTERM go on while a person reads it.
#include "lx_message_box.h"

#include <SDL3/SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lx_shutdown.h"

namespace {

// The box's own copy: the caller's texts may be gone before the box is closed.
struct Box {
  std::string title, text;
  std::vector<std::string> labels;
  std::vector<int> ids;
  int kind = 0;
  std::atomic<int> done{0};
  std::atomic<int> chosen{0};
};

// SDL shows an X11 box from a child process it forks; a box whose program has ended must go
// with it, so a child forked on a box thread is killed when that thread (the process) ends.
thread_local bool t_box_thread = false;
pid_t g_parent = 0;

void on_fork_child() {
  if (!t_box_thread) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_parent) _exit(0);
}

void install_fork_rule() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_parent = getpid();
    pthread_atfork(nullptr, nullptr, on_fork_child);
  });
}

void show(const std::shared_ptr<Box> &box) {
  t_box_thread = true;
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < box->ids.size(); ++i) buttons.push_back({0, box->ids[i], box->labels[i].c_str()});
  const SDL_MessageBoxFlags flags =
      box->kind == LX_MESSAGE_BOX_WARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  const SDL_MessageBoxData data = {flags,
                                   nullptr,
                                   box->title.c_str(),
                                   box->text.c_str(),
                                   int(buttons.size()),
                                   buttons.empty() ? nullptr : buttons.data(),
                                   nullptr};
  int chosen = 0;
  if (!SDL_ShowMessageBox(&data, &chosen)) chosen = 0;
  box->chosen.store(chosen < 0 ? 0 : chosen);
  box->done.store(1);
}

}  // namespace

extern "C" int32_t lx_message_box(const lx_message_box_t *request, int32_t wait) {
  if (!request) return 0;
  install_fork_rule();
  auto box = std::make_shared<Box>();
  box->title = request->title ? request->title : "";
  box->text = request->text ? request->text : "";
  box->kind = request->kind;
  for (int32_t i = 0; i < request->count && i < LX_MESSAGE_BOX_BUTTONS; ++i) {
    box->ids.push_back(request->ids[i]);
    box->labels.push_back(request->labels[i] ? request->labels[i] : "");
  }
  if (box->ids.empty()) box->ids.push_back(1), box->labels.push_back("OK");
  try {
    std::thread(show, box).detach();
  } catch (...) {
    return 0;
  }
  if (!wait) return 1;
  // The answer, or none once the run is asked to end: the box then goes with the process.
  while (!box->done.load()) {
    if (lx_shutdown_state() != LX_SHUTDOWN_NONE) return 0;
    SDL_Delay(20);
  }
  return box->chosen.load();
}
