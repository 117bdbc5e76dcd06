// SPDX-License-Identifier: GPL-3.0-or-later
#include "testbed.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/nobody.h"
#include "support/scheduling.h"

// Runs the program under test against simulated devices. umockdev supplies the device tree and
// nodes, and its preload library, named in the child's environment, brings the child's ioctls back
// to this process. Testbed::Add ties an IoctlDevice to a node; each ioctl on it then reaches the
// device as a shared IoctlCall, which can be answered at once or from a job on the Later queue's
// own thread. Testbed::Gdsprog forks the program, gathers its output and kills it when its time is
// up. The umockdev objects are held as plain pointers, so their lifetime rests on explicit
// references.
extern char** environ;

namespace gds::hw {

// Time counts from the first call in the process, so due times computed on different threads share
// one origin.
uint64_t NowUs() {
  static const Clock::time_point start = Clock::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// ------------------------------------------------------------------ Later

Later::Later() : thread_([this] { Run(); }) {}

// A job already running is waited for; those still queued are never run. An unanswered IoctlCall
// that only such a job held is then ended by its own destructor.
Later::~Later() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock: otherwise Run could test the flag, miss the wake-up and wait for good.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// A time already past means as soon as the thread is free. The wake-up is needed even when other
// jobs wait, as the new one may be due before them.
void Later::At(uint64_t time_us, std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.emplace(time_us, std::move(job));
  }
  wake_.notify_all();
}

// Each pass looks at the first job afresh, because one due earlier may have been added during a
// wait.
void Later::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (jobs_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const uint64_t due_us = jobs_.begin()->first;
    const uint64_t now_us = NowUs();
    if (due_us > now_us) {
      // The condition variable's own wait is coarse; the last stretch is
      // slept precisely, so that a sample is never handed over early nor
      // much late.
      if (due_us - now_us > 2000) {
        // For a job 5000 us away this waits about 4000 us, and the precise sleep below takes the
        // rest.
        wake_.wait_for(lock, std::chrono::microseconds(due_us - now_us - 1000));
        continue;
      }
      // At must be able to add jobs during the sleep. It lasts 2000 us at most, which keeps the
      // nanosecond field well below its limit of one second.
      lock.unlock();
      const timespec pause{0, static_cast<long>((due_us - now_us) * 1000)};
      nanosleep(&pause, nullptr);
      lock.lock();
      continue;
    }
    // Taken out of the queue before the lock is released, and run without it, so that a job may
    // itself call At without a deadlock.
    auto job = std::move(jobs_.begin()->second);
    jobs_.erase(jobs_.begin());
    lock.unlock();
    job();
    lock.lock();
  }
}

// ------------------------------------------------------------------ IoctlCall

namespace {

UMockdevIoctlClient* AsClient(void* client) { return static_cast<UMockdevIoctlClient*>(client); }
UMockdevIoctlData* AsData(void* data) { return static_cast<UMockdevIoctlData*>(data); }

}  // namespace

// The reference keeps the client object alive for as long as the call waits for its answer, which
// may come after the signal handler has returned.
IoctlCall::IoctlCall(void* client, unsigned long request) : client_(client), request_(request) {
  g_object_ref(AsClient(client_));
}

// A call dropped without an answer fails with EIO; otherwise the program would stay blocked in its
// ioctl.
IoctlCall::~IoctlCall() {
  if (!answered_) umockdev_ioctl_client_complete(AsClient(client_), -1, EIO);
  g_object_unref(AsClient(client_));
}

// For requests whose argument is a plain number and not an address: the bytes of the argument
// itself are the value.
unsigned long IoctlCall::Value() const {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(AsClient(client_));
  unsigned long value = 0;
  std::memcpy(&value, arg->data, sizeof value);
  return value;
}

// Follows the argument as a pointer and gives a local copy of the program's memory, or an empty
// block if it cannot be read. What is written into the copy goes back when the call is completed,
// so it must be written before Answer.
IoctlCall::Block IoctlCall::PointedBlock(size_t size) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(AsClient(client_));
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
  if (error != nullptr) g_error_free(error);
  if (data == nullptr) return {};
  return {data, data->data};
}

uint8_t* IoctlCall::Pointed(size_t size) { return PointedBlock(size).bytes; }

// Follows a pointer stored inside a block already fetched, at the given offset. An empty block
// gives an empty one, so a chain of these needs only its last result checked.
IoctlCall::Block IoctlCall::Resolve(const Block& block, size_t offset, size_t size) {
  if (block.data == nullptr) return {};
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(AsData(block.data), offset, size, &error);
  if (error != nullptr) g_error_free(error);
  if (data == nullptr) return {};
  return {data, data->data};
}

// Neither block is checked here, so pass only ones that were resolved.
void IoctlCall::PointAt(const Block& block, size_t offset, const Block& target) {
  umockdev_ioctl_data_set_ptr(AsData(block.data), offset, AsData(target.data));
}

// Each Keep needs one Release. An empty block passes through both untouched.
IoctlCall::Block IoctlCall::Keep(const Block& block) {
  if (block.data != nullptr) g_object_ref(AsData(block.data));
  return block;
}

void IoctlCall::Release(const Block& block) {
  if (block.data != nullptr) g_object_unref(AsData(block.data));
}

// Two kinds of failure come back as -1: the real ioctl's own, with its errno in `error`, and a
// failure to carry it out at all, which is reported as EIO.
int IoctlCall::Execute(int& error) {
  GError* failure = nullptr;
  const int result = umockdev_ioctl_client_execute(AsClient(client_), &error, &failure);
  if (failure != nullptr) {
    g_error_free(failure);
    error = EIO;
    return -1;
  }
  return result;
}

// The first answer counts and later ones are ignored, as a call can be completed only once. The
// flag also tells the destructor that nothing is left to do.
void IoctlCall::Answer(long result, int error) {
  if (answered_) return;
  answered_ = true;
  umockdev_ioctl_client_complete(AsClient(client_), result, error);
}

bool IoctlCall::Connected() const { return Open(client_); }

// For a device that remembers a client between calls, when no IoctlCall holds a reference for it.
// Each Hold needs one Drop, and Open may be asked only while the client is held.
void IoctlCall::Hold(void* client) { g_object_ref(AsClient(client)); }

void IoctlCall::Drop(void* client) { g_object_unref(AsClient(client)); }

bool IoctlCall::Open(void* client) { return umockdev_ioctl_client_get_connected(AsClient(client)) != 0; }

// ------------------------------------------------------------------ Testbed

namespace {

// TRUE tells umockdev that the call is taken care of, even if the device has only queued it and
// answers later.
gboolean OnHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* device = static_cast<IoctlDevice*>(user);
  device->OnIoctl(std::make_shared<IoctlCall>(client, umockdev_ioctl_client_get_request(client)));
  return TRUE;
}

// The property's notification does not say which way it changed, so the state is read and only a
// disconnect is passed on.
void OnConnectedChanged(GObject* client, GParamSpec*, gpointer user) {
  auto* device = static_cast<IoctlDevice*>(user);
  if (!umockdev_ioctl_client_get_connected(UMOCKDEV_IOCTL_CLIENT(client))) device->OnClosed(client);
}

// The watch for the close is set for each client as it connects, so OnClosed gets the same client
// pointer that OnOpened got.
void OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  static_cast<IoctlDevice*>(user)->OnOpened(client);
  g_signal_connect(client, "notify::connected", G_CALLBACK(OnConnectedChanged), user);
}

// The first readable path wins. Gdsprog uses the result unchecked, so Ok has to be asked before a
// run.
std::string PreloadLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/libumockdev-preload.so.0", "/usr/lib/libumockdev-preload.so.0",
                           "/usr/lib64/libumockdev-preload.so.0"}) {
    if (access(path, R_OK) == 0) return path;
  }
  return "";
}

}  // namespace

Testbed::Testbed() {
  testbed_ = umockdev_testbed_new();
  gchar* root = umockdev_testbed_get_root_dir(static_cast<UMockdevTestbed*>(testbed_));
  root_ = root;
  g_free(root);
  // An unprivileged child must reach the nodes to be refused by them, and
  // make its uevent socket here (the preload puts a udev monitor's there).
  chmod(root_.c_str(), 01777);
}

Testbed::~Testbed() {
  for (void* handler : handlers_) g_object_unref(handler);
  g_object_unref(testbed_);
}

bool Testbed::Ok(std::string& why) const {
  if (PreloadLibrary().empty()) {
    why = "libumockdev-preload.so.0 is not installed";
    return false;
  }
  return true;
}

// The record goes in first, since it creates the node that the handler is attached to. Without a
// device that is all. The device is not owned: the signal handlers keep its bare pointer, so it
// must outlive them.
bool Testbed::Add(const std::string& record, const std::string& node, IoctlDevice* device) {
  auto* bed = static_cast<UMockdevTestbed*>(testbed_);
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(bed, record.c_str(), &error)) {
    if (error != nullptr) {
      std::fprintf(stderr, "testbed: %s\n", error->message);
      g_error_free(error);
    }
    return false;
  }
  if (device == nullptr) return true;
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnHandleIoctl), device);
  g_signal_connect(handler, "client-connected", G_CALLBACK(OnClientConnected), device);
  // Listed before the attach, so that the destructor releases the handler even if the attach
  // fails.
  handlers_.push_back(handler);
  if (!umockdev_testbed_attach_ioctl(bed, node.c_str(), handler, &error)) {
    if (error != nullptr) {
      std::fprintf(stderr, "testbed: %s\n", error->message);
      g_error_free(error);
    }
    return false;
  }
  // The preload connects to the handler's socket whenever the node is
  // opened, even when the open was refused, and gives up the program if it
  // cannot: an unprivileged program must be able to.
  const std::string socket = root_ + "/ioctl" + node;
  // Gives the socket about 0.2 s to appear, in steps of 1 ms.
  for (int tries = 0; tries < 200 && access(socket.c_str(), F_OK) != 0; ++tries) usleep(1000);
  chmod(socket.c_str(), 0777);
  return true;
}

void Testbed::Remove(const std::string& syspath) {
  umockdev_testbed_remove_device(static_cast<UMockdevTestbed*>(testbed_), syspath.c_str());
}

namespace {

// A file that does not exist reads as empty text, and one still being written gives what is there
// so far.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A user other than root cannot become another, and the testbed's nodes are
// its own: for a run that must find a node it may not open, they are kept
// from it (mode 0) as a node of a group it is not in would be. Their modes,
// to give back afterwards.
std::vector<std::pair<std::string, std::filesystem::perms>> WithholdNodes(const std::string& dev) {
  std::vector<std::pair<std::string, std::filesystem::perms>> withheld;
  std::error_code error;
  // A tty's node is a link to the pseudo-terminal behind it: that is what
  // is opened.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dev, error)) {
    // Directories keep their modes, or the walk and the later restoring could not get into them.
    if (entry.is_directory()) continue;
    // The status is that of a link's target, as is the mode changed below, so the saved mode
    // belongs to the file that gets it back.
    withheld.emplace_back(entry.path().string(), entry.status().permissions());
    std::filesystem::permissions(entry.path(), std::filesystem::perms::none, error);
  }
  return withheld;
}

// Made once for the whole test program, removed at its exit.
const test::ProgramForNobody& GdsprogForNobody() {
  static const test::ProgramForNobody copy(GDS_PROGRAM);
  return copy;
}

}  // namespace

bool Testbed::UnprivilegedRuns(std::string& why) const {
  if (geteuid() != 0) return true;  // every run is unprivileged already
  if (!GdsprogForNobody().ok()) {
    why = GdsprogForNobody().Why();
    return false;
  }
  // Execute permission on a folder is the right to pass through it, which each path below the root
  // needs.
  if (!test::NobodyCan(root_, X_OK)) {
    why = "user nobody cannot enter the testbed " + root_ + " (is TMPDIR in a folder of mode 0700?)";
    return false;
  }
  return true;
}

// There are two ways to an unprivileged run: root switches the child to user nobody, anyone else
// has the nodes withheld for its duration. If the run cannot be set up, the result has code -1 and
// the reason as its error text.
ToolRun Testbed::Gdsprog(const std::vector<std::string>& args, const RunOptions& options) {
  const bool switch_user = options.unprivileged && geteuid() == 0;
  std::string why;
  if (switch_user && !UnprivilegedRuns(why)) return ToolRun{-1, "", "not run as user nobody: " + why + "\n"};
  const auto withheld = options.unprivileged && !switch_user ? WithholdNodes(root_ + "/dev")
                                                             : std::vector<std::pair<std::string, std::filesystem::perms>>{};
  // Restoring in a destructor covers each way out, the timeout included. It refers to the list
  // above, which therefore has to be declared first.
  struct GiveBack {
    const std::vector<std::pair<std::string, std::filesystem::perms>>& nodes;
    ~GiveBack() {
      std::error_code error;
      for (const auto& [path, perms] : nodes) std::filesystem::permissions(path, perms, error);
    }
  } give_back{withheld};
  // Its own folder, removed afterwards: never /tmp itself.
  char capture_pattern[] = "/tmp/gds-hw-run-XXXXXX";
  if (mkdtemp(capture_pattern) == nullptr) return ToolRun{-1, "", "cannot make a folder in /tmp for its output\n"};
  const std::string capture = capture_pattern;
  const std::string out_path = capture + "/out", err_path = capture + "/err";
  std::vector<std::string> env;
  std::string asan = "verify_asan_link_order=0";
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // Inherited settings of the program are dropped too, so a run depends on the variables its
    // test gives and not on the caller's shell.
    if (entry.rfind("GDS_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("UMOCKDEV_DIR=", 0) == 0) {
      continue;  // set below: each testbed names its own
    }
    // The preload must come after the sanitizer's runtime, which checks
    // that it is first in the list.
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      // The 13 characters cut off are the name and its equals sign: an inherited detect_leaks=0
      // becomes detect_leaks=0:verify_asan_link_order=0.
      asan = entry.substr(13) + ":" + asan;
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("ASAN_OPTIONS=" + asan);
  env.push_back("LD_PRELOAD=" + PreloadLibrary());
  env.push_back("UMOCKDEV_DIR=" + root_);
  for (const auto& [name, value] : options.variables) env.push_back(name + "=" + value);
  // These arrays point into the strings of `env`, `program` and `arg_copies`, which must not
  // change from here on. They are built before the fork because another thread may hold the
  // allocator's lock at that moment, and the child could then never allocate.
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = switch_user ? GdsprogForNobody().Path() : std::string(GDS_PROGRAM);
  argv.push_back(program.data());
  std::vector<std::string> arg_copies = gds::test::WithNormalScheduling(args);
  for (std::string& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // Opened before the change of user: mkdtemp makes the folder for its owner alone, so nobody
    // could not create files in it.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int none = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || none < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(none, 0) < 0 ||
        chdir(options.folder.c_str()) != 0) {
      _exit(127);
    }
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (switch_user &&
        (setgroups(0, nullptr) != 0 || setgid(test::kNobodyGroup) != 0 || setuid(test::kNobodyUser) != 0)) {
      _exit(126);
    }
    // The copy for nobody may be open still in a child of another thread
    // that has not reached its own exec yet (ETXTBSY): that lasts moments.
    for (int tries = 0; tries < 200; ++tries) {
      // Returns only on failure. A busy file is tried again every 5 ms, for about a second in all;
      // another error ends the attempts at once.
      execve(argv[0], argv.data(), envp.data());
      if (errno != ETXTBSY) break;
      const timespec pause{0, 5'000'000};
      nanosleep(&pause, nullptr);
    }
    _exit(127);
  }
  ToolRun run;
  int status = 0;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(options.bound_s);
  bool acted = false;
  while (waitpid(child, &status, WNOHANG) == 0) {
    // The action runs once, when the error output so far meets its condition. It runs on this
    // thread while the program goes on, and its time counts towards the bound.
    if (!acted && options.meanwhile && options.meanwhile_when && options.meanwhile_when(ReadWhole(err_path))) {
      options.meanwhile();
      acted = true;
    }
    if (Clock::now() > deadline) {
      // SIGKILL cannot be caught or ignored, so the wait that follows ends and leaves no zombie.
      // The result then carries the error output but not the standard output.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      run.err = "killed after " + std::to_string(options.bound_s) + " s\n" + ReadWhole(err_path);
      std::filesystem::remove_all(capture);
      return run;
    }
    usleep(5000);
  }
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  // Put ahead of the program's own error text, which is appended below.
  if (WIFSIGNALED(status)) run.err = "ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
  run.out = ReadWhole(out_path);
  run.err += ReadWhole(err_path);
  std::error_code ignored;
  std::filesystem::remove_all(capture, ignored);
  return run;
}

// Two upper-case digits a byte with nothing between: 0A and FF give 0AFF. The buffer's third
// character is for the terminating null.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

std::string Show(const ToolRun& run) {
  return "exit " + std::to_string(run.code) + "\nout:\n" + run.out + "err:\n" + run.err;
}

}  // namespace gds::hw
