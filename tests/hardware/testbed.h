// SPDX-License-Identifier: GPL-3.0-or-later
// Emulated hardware for gdsprog: a umockdev testbed (a fake /sys and /dev
// that libumockdev-preload shows the program in place of the real ones),
// devices added to it in umockdev-record's text form, and handlers that
// answer the ioctls the program makes on their nodes, in this process,
// while gdsprog runs as a child under the preload.
//
// The handlers run on the testbed's worker thread. An ioctl may be answered
// later (a USB request block reaped when its data is due, a serial call
// that takes its time): the Later queue answers it from a thread of its own
// at the moment it names.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gds::hw {

using Clock = std::chrono::steady_clock;

// Microseconds since the first call in this process: the one time base of
// the emulated devices.
uint64_t NowUs();

// Runs jobs at their time, each once, in the order of their times, on one
// thread of its own.
class Later {
 public:
  Later();
  ~Later();
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;
  void At(uint64_t time_us, std::function<void()> job);

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<uint64_t, std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

// One ioctl of a client (an open file of the program) on an emulated node.
// Answer it exactly once, now or from a Later job.
class IoctlCall {
 public:
  IoctlCall(void* client, unsigned long request);
  ~IoctlCall();
  IoctlCall(const IoctlCall&) = delete;
  IoctlCall& operator=(const IoctlCall&) = delete;

  unsigned long Request() const { return request_; }
  // The argument as an integer (ioctls that pass a value).
  unsigned long Value() const;
  // The `size` bytes the argument points to, copied from the program;
  // changes to them go back to it with the answer. Null when unreadable.
  uint8_t* Pointed(size_t size);
  // The memory a pointer at `offset` inside a block (from Pointed or
  // Resolve) points to, `size` bytes of it.
  struct Block {
    void* data = nullptr;  // UMockdevIoctlData*
    uint8_t* bytes = nullptr;
  };
  Block PointedBlock(size_t size);
  static Block Resolve(const Block& block, size_t offset, size_t size);
  // Makes the pointer at `offset` of `block` point, in the program, to the
  // memory `target` came from (a block of an earlier call of this client),
  // with `target`'s bytes as they are now.
  static void PointAt(const Block& block, size_t offset, const Block& target);
  // Runs the ioctl on the node itself (the pseudo-terminal behind a tty).
  int Execute(int& error);
  void Answer(long result, int error = 0);
  // Keeps a block alive beyond this call (for a later PointAt).
  static Block Keep(const Block& block);
  static void Release(const Block& block);

  void* Client() const { return client_; }
  bool Connected() const;
  // umockdev 0.17 tells when a client connects but never when it goes
  // (OnClosed does not come): a device that must know whether a file is
  // still open holds its client and asks. Drop it outside any lock of the
  // device's: the last reference may end the client.
  static void Hold(void* client);
  static void Drop(void* client);
  static bool Open(void* client);

 private:
  void* client_;  // UMockdevIoctlClient*
  unsigned long request_;
  bool answered_ = false;
};

// What answers the ioctls of one node.
class IoctlDevice {
 public:
  virtual ~IoctlDevice() = default;
  // Takes the call; answers it now or later.
  virtual void OnIoctl(std::shared_ptr<IoctlCall> call) = 0;
  // A client opened the node, or closed it (or its process ended); see
  // IoctlCall::Hold for the second.
  virtual void OnOpened(void* /*client*/) {}
  virtual void OnClosed(void* /*client*/) {}
};

struct ToolRun {
  int code = -1;  // -1: did not end by itself within its bound
  std::string out;
  std::string err;
};

struct RunOptions {
  std::map<std::string, std::string> variables;  // GDS_ and others, added to a clean GDS_-less environment
  std::string folder = ".";
  int bound_s = 90;
  bool unprivileged = false;  // a user who may not open the nodes: nobody when the tests run as root
  // Called once, in the test's process, when `meanwhile_when` first holds
  // while the program runs (e.g. to unplug in the middle of a Read); it is
  // given what the program has written to standard error so far.
  std::function<void()> meanwhile;
  std::function<bool(const std::string& err)> meanwhile_when;
};

// One testbed serves one program at a time, or programs started well
// apart: the preload names the socket of a udev monitor (libusb opens one
// in libusb_init) after its file descriptor's number, so two programs that
// start together can take each other's and fail to start libusb. Tests
// that run programs at once give each its own testbed.
class Testbed {
 public:
  Testbed();
  ~Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // False (with `why`) where umockdev cannot make a testbed here.
  bool Ok(std::string& why) const;
  std::string Root() const { return root_; }

  // A device in umockdev-record's form ("P: ...", "N: ...", "E: ...",
  // "A: ...", "H: ..."), its node served by `device`.
  bool Add(const std::string& record, const std::string& node, IoctlDevice* device);
  // Unplugged: the device's sysfs folder and node go; its ioctls fail from
  // now on as the emulation decides.
  void Remove(const std::string& syspath);

  // Whether a run with `unprivileged` runs as user nobody here, with gdsprog
  // and this testbed within its reach (or, where the tests do not run as
  // root, as this user with the testbed's nodes kept from it); false with
  // `why` where it cannot.
  bool UnprivilegedRuns(std::string& why) const;

  // gdsprog under the preload, on this testbed.
  ToolRun Gdsprog(const std::vector<std::string>& args, const RunOptions& options = {});

 private:
  void* testbed_ = nullptr;  // UMockdevTestbed*
  std::string root_;
  std::vector<void*> handlers_;
};

// The bytes as hex, for a record's "H:" line.
std::string Hex(const std::vector<uint8_t>& bytes);

// "exit N", the output and the error output, for a failure message.
std::string Show(const ToolRun& run);

}  // namespace gds::hw
