// SPDX-License-Identifier: GPL-3.0-or-later
// PrintScreen's pictures, written on a thread of their own: a PNG takes
// milliseconds, and a PrintScreen pressed during a Program must not stretch
// its 1 ms waits. The picture is copied when the key is pressed, and each
// shot takes the next free name (gdsedit-N.png in the current directory)
// at once, so shots keep their order; a file that appears under that name
// meanwhile is never overwritten. No SDL here.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pc/gfx/canvas.h"

namespace gds {

class ScreenshotWriter {
 public:
  ScreenshotWriter() = default;
  ScreenshotWriter(const ScreenshotWriter&) = delete;
  ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;
  ~ScreenshotWriter();  // shots already taken are written first

  void Take(const Canvas& canvas);

 private:
  struct Job {
    std::string name;
    std::vector<uint8_t> pixels;
  };

  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::string> in_flight_;  // names taken, files not yet written
  bool stopping_ = false;
  std::thread thread_;  // started with the first shot
};

// One line on a console stream, in one write so that lines written from
// two threads never mix.
void WriteConsoleLine(std::string_view text, FILE* to);

}  // namespace gds
