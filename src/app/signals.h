// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that end a program from outside (SIGTERM, SIGINT, SIGHUP),
// taken by a thread of ours instead of a signal handler: the thread tells
// the platform, whose next poll or wait unwinds the program, which then
// keeps unsaved work in a recovery file (startup.h). So nothing runs in a
// handler's restricted world, and no file-level flag is needed for one.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace gds {

// Blocks the ending signals in the calling thread, and so in every thread
// started after it: make it first, before SDL or anything else starts a
// thread. A signal whose action the parent set to "ignore" (nohup, a
// background job) stays ignored. The signals stay blocked after it is
// gone: one that comes while the program ends dies with the process.
class EndSignals {
 public:
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // False where they could not be watched; they are then left as they were.
  bool ok() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;  // a signalfd for the blocked signals
};

// Calls `on_signal` on its own thread with the first ending signal that
// arrives. One that comes a second or more later ends the process at once
// by the signal's own action, for a program that never reaches its next
// poll. With `requests`, that many signals (each a second or more after the
// one before) go to `on_signal` before the next ends the process: a program
// that stops in steps (a bench: first after the chips in hand, then after
// the rows in hand) raises it while it runs. Make it after what
// `on_signal` uses, so that it stops first.
class SignalWatcher {
 public:
  SignalWatcher(const EndSignals& signals, std::function<void(int signal_number)> on_signal,
                const std::atomic<int>* requests = nullptr);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void Run(int signal_fd);

  std::function<void(int)> on_signal_;
  const std::atomic<int>* requests_ = nullptr;
  int stop_fd_ = -1;  // an eventfd that ends the thread
  std::thread thread_;
};

}  // namespace gds
