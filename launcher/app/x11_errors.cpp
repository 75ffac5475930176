#include "x11_errors.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

#include "launcher_rules.h"

namespace dvh {
namespace {

std::atomic<bool> s_error_seen{false};

// Xlib cannot go on after this: it calls exit when the handler returns. The log is flushed
// line by line, so _exit loses nothing and runs no destructor that would call Xlib again.
int OnIoError(Display *) {
  Log("window: the connection to the X server was lost: closing with exit code 1");
  _exit(1);
}

int OnError(Display *, XErrorEvent *event) {
  if (!s_error_seen.exchange(true))
    Log("window: X error %d on request %d.%d: closing", event->error_code, event->request_code,
        event->minor_code);
  return 0;
}

}  // namespace

void InstallX11ErrorHandlers() {
  s_error_seen = false;
  // SDL opens Xlib itself, and Xlib's handlers are the process's: they are set through that copy.
  void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  using IoSetter = XIOErrorHandler (*)(XIOErrorHandler);
  using ErrorSetter = XErrorHandler (*)(XErrorHandler);
  if (auto set_io = reinterpret_cast<IoSetter>(dlsym(xlib, "XSetIOErrorHandler"))) set_io(OnIoError);
  if (auto set_error = reinterpret_cast<ErrorSetter>(dlsym(xlib, "XSetErrorHandler"))) set_error(OnError);
  dlclose(xlib);
}

bool X11ErrorSeen() {
  return s_error_seen.load();
}

}  // namespace dvh
