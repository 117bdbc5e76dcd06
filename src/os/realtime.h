// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time scheduling for a thread that waits on the ISP wire. Under
// normal scheduling a sleep on a busy machine wakes milliseconds late now
// and then, and every late wake-up lengthens a wire wait; a SCHED_FIFO
// thread is woken as soon as its timer fires. The kernel gives it to root,
// to a process with CAP_SYS_NICE and up to the RLIMIT_RTPRIO of the user
// (ulimit -r); its real-time throttling keeps 5% of every core for normal
// threads. A waiter on such a thread caps its spin (precise_wait.h), so
// that it never takes most of a core.
#pragma once

#include <string>

namespace gds {

// The priority asked for: below the kernel's threaded interrupts (50),
// which a USB adapter's transfers need.
constexpr int kRealtimePriority = 40;

struct RealtimeGrant {
  bool granted = false;
  int priority = 0;
  // Granted: by what ("root", "CAP_SYS_NICE", "RLIMIT_RTPRIO 20"); else why
  // not, as one phrase.
  std::string how;
};

// Asks SCHED_FIFO for the calling thread, at kRealtimePriority or the
// highest its RLIMIT_RTPRIO allows. Threads it starts afterwards inherit it.
RealtimeGrant AskRealtime();

// "SCHED_FIFO priority 40 (root)" or "normal scheduling: ..." for -v.
std::string RealtimeText(const RealtimeGrant& grant);

// Whether the calling thread runs under a real-time policy.
bool ThreadIsRealtime();

}  // namespace gds
