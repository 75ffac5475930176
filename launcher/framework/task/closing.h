// The process-wide closing state: set once the launcher begins to exit (a SIGTERM, a closed
// window, Quit), before it cancels its jobs and waits for them. Removing a large temporary can
// take seconds on a busy disk, so a job's clean-up then only releases the temporary's lock and
// leaves the folder to the next start's sweep.
#pragma once

namespace zel {

// The launcher begins to exit; callable from any thread.
void BeginClosing();
// True from BeginClosing until ResetClosing; callable from any thread.
bool Closing();
// Back to an ordinary run: a launcher run begun again in the same process, and tests.
void ResetClosing();

}  // namespace zel
