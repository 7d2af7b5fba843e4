// libmpv is opened at run time, at the first call into it (MpvLibrary.cpp).
#pragma once

namespace mpvlib {

// Opens libmpv once per process; later calls, from any thread, wait for that first opening and
// return its outcome. True when the library and every function the player calls were found.
bool open();

// Whether the opening has ended (either way), without waiting for it.
bool openingDone();

// Test seam: how many calls on the calling thread waited for an mpv core, or ran its work on that
// thread (libmpv's synchronous sets, commands and reads, the adding and letting go of hooks, and
// the destruction of a core), and what the latest of them was ("mpv_set_property sid").
unsigned long long waitingCallsOnThisThread();
const char *latestWaitingCallOnThisThread();

} // namespace mpvlib
