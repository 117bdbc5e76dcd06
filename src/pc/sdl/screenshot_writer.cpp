// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/screenshot_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "os/files.h"

namespace gds {

// Saves pictures of the screen without holding up the caller. Take picks a free name, copies the
// pixels and queues a job; Run, on a thread started by the first Take, encodes and writes the jobs
// in order and reports each with WriteConsoleLine. The mutex guards the queue, the names in flight
// and the stop flag.
void WriteConsoleLine(std::string_view text, FILE* to) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

ScreenshotWriter::~ScreenshotWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // Run empties the queue before it ends, so pictures already taken are still written.
  if (thread_.joinable()) thread_.join();
}

void ScreenshotWriter::Take(const Canvas& canvas) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string name;
  for (int n = 1; n < 1'000'000 && name.empty(); ++n) {
    std::string candidate = "gdsedit-" + std::to_string(n) + ".png";
    // A queued picture's name is in use before its file exists on disk.
    if (std::find(in_flight_.begin(), in_flight_.end(), candidate) != in_flight_.end()) continue;
    std::error_code error;
    // The link itself is examined, so a dangling symbolic link also counts as taken.
    const bool taken = std::filesystem::exists(std::filesystem::symlink_status(candidate, error));
    if (error && error != std::errc::no_such_file_or_directory) break;
    if (!taken) name = std::move(candidate);
  }
  if (name.empty()) {
    lock.unlock();
    WriteConsoleLine("The screen could not be saved in the current directory", stderr);
    return;
  }
  in_flight_.push_back(name);
  jobs_.push_back({name, std::vector<uint8_t>(canvas.Pixels(), canvas.Pixels() + kScreenWidth * kScreenHeight)});
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  lock.unlock();
  wake_.notify_one();
}

void ScreenshotWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to write
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Released while encoding and writing, so Take can queue more meanwhile.
    lock.unlock();
    // Encoded in memory, then written by the one file writer, and never
    // over a file that appeared under the name since it was taken.
    std::vector<uint8_t> png;
    std::string line = "The screen could not be saved as " + job.name;
    if (EncodePng(job.pixels.data(), kScreenWidth, kScreenHeight, png)) {
      const FileWrite written = WriteNewFile(job.name, png);
      line = written.ok() ? "Screen saved as " + job.name : line + ": " + written.reason;
    }
    WriteConsoleLine(line, stderr);
    lock.lock();
    in_flight_.erase(std::find(in_flight_.begin(), in_flight_.end(), job.name));
  }
}

}  // namespace gds
