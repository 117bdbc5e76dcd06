// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/fd_output.h"

#include <unistd.h>

#include <cerrno>

namespace gds {

// Gathers output in a fixed array that overflow, sync, Finish and the destructor all empty through
// Drain, which keeps the first error for good.
FdOutputBuffer::FdOutputBuffer(int fd, bool closed) : fd_(fd), closed_(closed) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutputBuffer::~FdOutputBuffer() { Drain(); }

bool FdOutputBuffer::Drain() {
  const char* at = pbase();
  const char* end = pptr();
  // A closed stream fails only once there are bytes to write; draining it empty is no error.
  if (closed_ && at < end && error_ == 0) error_ = EBADF;
  while (error_ == 0 && at < end) {
    const ssize_t written = ::write(fd_, at, static_cast<size_t>(end - at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written < 0 ? errno : EIO;
      break;
    }
    // After a short write, say 100 of 4096 bytes, the next pass sends the remaining 3996.
    at += written;
  }
  // After a failure the rest is dropped: the stream goes on quietly and
  // Finish tells.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  // When c is eof, returning it unchanged would signal failure after a good drain.
  return traits_type::not_eof(c);
}

int FdOutputBuffer::sync() { return Drain() ? 0 : -1; }

int FdOutputBuffer::Finish() {
  Drain();
  return error_;
}

}  // namespace gds
