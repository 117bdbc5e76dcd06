// SPDX-License-Identifier: GPL-3.0-or-later
// An output stream's buffer over a file descriptor that remembers why a
// write failed, so that a program can tell at its end whether its output
// arrived: a full disk is a failure to report, a reader that closed its
// end of a pipe (`| head`) is not, and a stream that was closed when the
// program started (held on /dev/null, os/standard_streams.h) takes nothing.
#pragma once

#include <array>
#include <streambuf>

namespace gds {

class FdOutputBuffer : public std::streambuf {
 public:
  // `closed`: the stream was closed at the start; the first write fails
  // with EBADF, as it would have on the closed descriptor.
  explicit FdOutputBuffer(int fd, bool closed = false);
  ~FdOutputBuffer() override;
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

  // Writes out what is buffered. Then: 0 when every write so far went
  // through, or the errno of the first that failed (EPIPE: the reader
  // went away). Nothing more is written after a failure.
  int Finish();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  int fd_;
  bool closed_;
  int error_ = 0;
  std::array<char, 4096> buffer_{};
};

}  // namespace gds
