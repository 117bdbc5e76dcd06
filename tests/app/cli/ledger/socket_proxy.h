// SPDX-License-Identifier: GPL-3.0-or-later
// A proxy between libpq and the test server's Unix socket that a test can
// cut at the moment it wants: just before a statement reaches the server,
// or just after the server has committed it and answered, the answer never
// reaching the client (a connection lost during COMMIT). It can also fall
// silent, as a server that hangs, for new connections and those it holds. One cut, then it forwards again, so that
// the client's reconnection goes through.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gds::test {

class SocketProxy {
 public:
  enum class Mode : uint8_t { Forward, Silent, CutBefore, CutAfterAnswer };

  ~SocketProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const Pair& pair : pairs_) Close(pair);
    if (listener_ >= 0) close(listener_);
  }

  // Listens at `socket_path` and forwards to `server_path`.
  bool Start(const std::string& socket_path, const std::string& server_path) {
    server_path_ = server_path;
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(socket_path);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      return false;
    }
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  // The cut modes act on the first message from a client that holds
  // `marker`, then the proxy forwards again.
  void Set(Mode mode, const std::string& marker = "") {
    const std::lock_guard<std::mutex> hold(mutex_);
    mode_ = mode;
    marker_ = marker;
  }
  bool cut() const { return cut_; }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    bool drop_answer = false;  // cut once the server's answer is complete
    std::string answer;
  };

  static sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }
  static void Close(const Pair& pair) {
    if (pair.client >= 0) close(pair.client);
    if (pair.server >= 0) close(pair.server);
  }
  static bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t wrote = write(fd, data, size);
      if (wrote <= 0) return false;
      data += wrote;
      size -= static_cast<size_t>(wrote);
    }
    return true;
  }

  void Accept() {
    Pair pair;
    pair.client = accept(listener_, nullptr, nullptr);
    if (pair.client < 0) return;
    const std::lock_guard<std::mutex> hold(mutex_);
    if (mode_ != Mode::Silent) {
      pair.server = socket(AF_UNIX, SOCK_STREAM, 0);
      const sockaddr_un address = Address(server_path_);
      if (connect(pair.server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Close(pair);
        return;
      }
    }
    pairs_.push_back(pair);
  }

  // False once the pair is to be closed.
  bool FromClient(Pair& pair) {
    char buffer[65536];
    const ssize_t got = read(pair.client, buffer, sizeof buffer);
    if (got <= 0) return false;
    if (pair.server < 0) return true;  // silent: swallowed
    const std::string chunk(buffer, static_cast<size_t>(got));
    const std::lock_guard<std::mutex> hold(mutex_);
    const bool marked = !marker_.empty() && chunk.find(marker_) != std::string::npos;
    if (marked && mode_ == Mode::CutBefore) {
      mode_ = Mode::Forward;
      cut_ = true;
      return false;
    }
    if (marked && mode_ == Mode::CutAfterAnswer) {
      mode_ = Mode::Forward;
      pair.drop_answer = true;
    }
    return WriteAll(pair.server, buffer, static_cast<size_t>(got));
  }

  bool FromServer(Pair& pair) {
    char buffer[65536];
    const ssize_t got = read(pair.server, buffer, sizeof buffer);
    if (got <= 0) return false;
    if (!pair.drop_answer) return WriteAll(pair.client, buffer, static_cast<size_t>(got));
    // The answer ends with ReadyForQuery ('Z', length 5): by then the
    // server has committed.
    pair.answer.append(buffer, static_cast<size_t>(got));
    if (pair.answer.find(std::string("Z\0\0\0\x05", 5)) == std::string::npos) return true;
    cut_ = true;
    return false;
  }

  void Loop() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      bool silent = false;
      {
        const std::lock_guard<std::mutex> hold(mutex_);
        silent = mode_ == Mode::Silent;
      }
      // Silent, the connections already made hang too: nothing is read.
      for (const Pair& pair : silent ? std::vector<Pair>{} : pairs_) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.server, static_cast<short>(pair.server >= 0 ? POLLIN : 0), 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      std::vector<Pair> kept = silent ? pairs_ : std::vector<Pair>{};
      for (size_t i = 0; !silent && i < pairs_.size(); ++i) {
        Pair& pair = pairs_[i];
        const short client = fds[1 + 2 * i].revents, server = fds[2 + 2 * i].revents;
        bool open = true;
        if (client != 0) open = FromClient(pair);
        if (open && server != 0) open = FromServer(pair);
        if (open) {
          kept.push_back(pair);
        } else {
          Close(pair);
        }
      }
      pairs_ = kept;
      if ((fds[0].revents & POLLIN) != 0) Accept();
    }
  }

  int listener_ = -1;
  std::string server_path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::mutex mutex_;
  Mode mode_ = Mode::Forward;
  std::string marker_;
  std::vector<Pair> pairs_;  // the loop's own
};

}  // namespace gds::test
