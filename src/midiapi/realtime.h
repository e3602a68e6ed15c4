#pragma once

namespace kelvitan {

// Puts the calling thread in real time (SCHED_FIFO at `priority`), for audio
// rendered on time whatever else the machine does. Where the kernel refuses (a
// desktop user without the right), the desktop's RealtimeKit is asked on the
// system bus, at `priority` or the most it grants, from a thread of its own:
// its answer takes a bus round trip the caller does not wait for. RealtimeKit
// only serves a process whose real-time threads cannot hog a processor, so
// that also limits the process's real-time CPU time without a pause
// (RLIMIT_RTTIME) to what RealtimeKit allows. Where both refuse, the thread
// stays as it was.
void requestRealtime(int priority);

} // namespace kelvitan
