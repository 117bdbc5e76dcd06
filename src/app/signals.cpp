// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/signals.h"

// The browser has no signals to watch: the page ends the program itself.
#if defined(__EMSCRIPTEN__)

namespace gds {

EndSignals::EndSignals() = default;
EndSignals::~EndSignals() = default;
SignalWatcher::SignalWatcher(const EndSignals&, std::function<void(int)>, const std::atomic<int>*) {}
SignalWatcher::~SignalWatcher() {
  static_cast<void>(stop_fd_);
  static_cast<void>(requests_);
}
void SignalWatcher::Run(int) {}

}  // namespace gds

#else

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace gds {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool Ignored(int signal_number) {
  struct sigaction action{};
  return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

EndSignals::EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kEndSignals) {
    if (!Ignored(signal_number)) sigaddset(&set, signal_number);
  }
  sigset_t old;
  if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0) return;
  fd_ = signalfd(-1, &set, SFD_CLOEXEC);
  // Blocked but unwatched, they could not end the program at all.
  if (fd_ < 0) pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

EndSignals::~EndSignals() {
  if (fd_ >= 0) close(fd_);
}

SignalWatcher::SignalWatcher(const EndSignals& signals, std::function<void(int)> on_signal,
                             const std::atomic<int>* requests)
    : on_signal_(std::move(on_signal)), requests_(requests) {
  if (!signals.ok()) return;
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) return;
  thread_ = std::thread([this, fd = signals.Fd()] { Run(fd); });
}

SignalWatcher::~SignalWatcher() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
}

void SignalWatcher::Run(int signal_fd) {
  // Closing a terminal sends SIGHUP twice at once (from the kernel and from
  // the shell): signals this close to the first are the same request.
  constexpr auto kSameRequest = std::chrono::seconds(1);
  int told = 0;
  std::chrono::steady_clock::time_point told_at{};
  for (;;) {
    pollfd watched[2] = {{signal_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (read(signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signal_number = static_cast<int>(info.ssi_signo);
    const auto now = std::chrono::steady_clock::now();
    if (told > 0 && now - told_at < kSameRequest) continue;
    const int allowed = requests_ != nullptr ? requests_->load() : 1;
    if (told < allowed) {
      ++told;
      told_at = now;
      if (on_signal_) on_signal_(signal_number);
      continue;
    }
    // Asked once more than it takes: the program is stuck somewhere it does
    // not poll, or the user wants it gone now. End it
    // as the signal would have without us, from this thread, where it is
    // now let through.
    signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // not reached: the default action of each ends the process
  }
}

}  // namespace gds

#endif
