// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/realtime.h"

#include <cstdint>
#include <fstream>
#include <string>

#if !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#endif

namespace gds {

#if defined(__EMSCRIPTEN__)

// Moves the calling thread to SCHED_FIFO if a privilege or limit permits it, and reports its
// current policy. AskRealtime finds the ground for asking before its single request, and the grant
// carries that ground or the refusal to RealtimeText. ThreadIsRealtime queries the system afresh,
// so it also sees changes made elsewhere.
RealtimeGrant AskRealtime() { return {false, 0, "the browser has no real-time scheduling"}; }
bool ThreadIsRealtime() { return false; }

#else

namespace {

constexpr int kCapSysNice = 23;

// The effective capabilities, as /proc shows them; 0 where it cannot tell.
uint64_t EffectiveCapabilities() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The mask is hexadecimal after a tab, which stoull skips.
    if (line.rfind("CapEff:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

}  // namespace

RealtimeGrant AskRealtime() {
  RealtimeGrant grant;
  rlimit limit{};
  const bool limited = getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  std::string how;
  int priority = kRealtimePriority;
  // Root and CAP_SYS_NICE come first because RLIMIT_RTPRIO does not bind them: they keep the full
  // priority.
  if (geteuid() == 0) {
    how = "root";
  } else if ((EffectiveCapabilities() >> kCapSysNice & 1) != 0) {
    how = "CAP_SYS_NICE";
  } else if (limited && limit.rlim_cur > 0) {
    // A limit of 20 gives min(40, 20) = 20; a limit of 99 still gives 40, though `how` names 99.
    priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
    how = "RLIMIT_RTPRIO " + std::to_string(limit.rlim_cur);
  } else {
    grant.how = "neither root, CAP_SYS_NICE nor an RLIMIT_RTPRIO above 0 (ulimit -r)";
    return grant;
  }
  sched_param param{};
  param.sched_priority = priority;
  // The pthread call returns its error rather than setting errno.
  if (const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); error != 0) {
    // A container's root, say, may be refused all the same.
    grant.how = how + ", but refused: " + std::strerror(error);
    return grant;
  }
  grant.granted = true;
  grant.priority = priority;
  grant.how = how;
  return grant;
}

bool ThreadIsRealtime() {
  int policy = SCHED_OTHER;
  sched_param param{};
  // An unreadable policy counts as normal, which leaves PreciseWaiter its larger spin bound.
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return false;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

#endif

std::string RealtimeText(const RealtimeGrant& grant) {
  if (grant.granted) return "SCHED_FIFO priority " + std::to_string(grant.priority) + " (" + grant.how + ")";
  return "normal scheduling: " + grant.how;
}

}  // namespace gds
