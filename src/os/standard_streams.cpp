// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace gds {

namespace {

// True when `fd` was closed and is now held on /dev/null.
bool Hold(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  // Every lower number is open by now, so the open takes `fd` itself.
  const int held = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (held >= 0 && held != fd) {
    dup2(held, fd);
    close(held);
  }
  return true;
}

}  // namespace

ClosedStandardStreams HoldClosedStandardStreams() {
  ClosedStandardStreams closed;
  closed.input = Hold(STDIN_FILENO);
  closed.output = Hold(STDOUT_FILENO);
  closed.error = Hold(STDERR_FILENO);
  return closed;
}

}  // namespace gds
