// Xlib's error handlers for the launcher's window. Xlib's own ones end the process: a lost
// connection with exit 1 and a message only on standard error, a failed request (a window
// destroyed from outside) with exit 1 at once. These log the cause first; a failed request
// makes the run close as Quit does.
#pragma once

namespace dvh {

// Sets both handlers on the Xlib that SDL loaded (nothing when it loaded none). Clears the
// seen flag.
void InstallX11ErrorHandlers();
// Whether an X request failed since the handlers were set.
bool X11ErrorSeen();

}  // namespace dvh
