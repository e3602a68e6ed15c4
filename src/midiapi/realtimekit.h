#pragma once

#include <sys/types.h>

namespace kelvitan {

// Asks the desktop's RealtimeKit, on the system bus, to schedule thread `tid`
// of this process in real time at `priority`, or at the most it grants. It is
// how a desktop user's audio threads get there without the right to ask the
// kernel themselves. RealtimeKit only serves a process whose real-time threads
// cannot hog a processor, so this first limits the process's real-time CPU
// time without a pause (RLIMIT_RTTIME) to what RealtimeKit allows. Blocks for
// at most a few seconds: call it away from the audio thread. False without a
// system bus or RealtimeKit, or when it refuses.
bool askRealtimeKit(pid_t tid, int priority);

} // namespace kelvitan
