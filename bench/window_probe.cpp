// SPDX-License-Identifier: GPL-3.0-or-later
// Usage: bench_window GDSEDIT [--runs N] [--idle-s S] [--toggles N] [--xserver-pid PID]
//
// The real program measured from outside, as a user's desktop sees it: an
// X client that starts gdsedit (GDS_SCALE=1, simulated cable and chip, a
// scratch directory of its own), presses the mouse with XTest and watches
// the window's pixels with XGetImage. It needs an X server without a window
// manager or compositor (tools/bench.sh starts an Xvfb of its own), so that
// what XGetImage returns is what the program has shown.
//
// Both ways of showing the picture are measured in the same run, their
// runs taken in turn: the window surface (the default) and SDL's renderer
// (GDS_PRESENT=renderer, which on a machine without a GPU is Mesa's
// software OpenGL). N runs of each.
//
// Each run, in a fresh process:
// - start-up: from the fork until the whole first screen is there (the
//   Quit button's frame and fill, the grid, the first and the last pin icon,
//   the title);
// - waiting: the process's CPU time (utime + stime of /proc/PID/stat, and
//   the finer sum of its threads' schedstat) over S seconds without input,
//   the main thread's context switches (its wake-ups) from
//   /proc/PID/status, and the X server's CPU meanwhile when its pid is given;
// - clicks: N presses on one crossing, toggling it back and forth, each
//   timed from the press sent until the crossing's ring pixels have turned
//   (white when connected, black when open), at random pauses;
// - Read: the Read button pressed, the question timed, YES pressed, then
//   timed until the button bar is back exactly as before;
// - memory: VmRSS and VmHWM from /proc/PID/status after all that;
// - Quit, YES, the time until the process has ended, and its exit code.
// Prints each run, then the rows of a table with both paths side by side:
// medians over runs (all presses pooled for the clicks). Exits 1 when a
// goal is missed or a run failed.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "figures.h"

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;
using bench::Format;

constexpr char kTitle[] = "Vantrel Editor/Prog.";
constexpr int kWidth = 640, kHeight = 480;
// Line times of a Read after its question (open 12 ms, 16 rows of 339 ms,
// close 6 ms) and of the ID read before it.
constexpr double kReadNominalMs = 12 + 16 * 339 + 6;
// Before the question: the ID read (45 ms) and the question's beep (50 ms).
constexpr double kQuestionNominalMs = 45 + 50;
constexpr double kFrameMs = 1000.0 / 60;

// Colours of the 16-colour palette as the window shows them.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kLightRed = 0xFF5555, kBrown = 0xAA5500;

// Places on the screen, in canvas pixels.
struct Point {
  int x, y;
};
constexpr Point kReadButton{60, 417};
constexpr Point kQuitButton{560, 460};
constexpr Point kYesAnswer{272, 458};
// In no click region, outside the message bar and the crossings.
constexpr Point kNeutral{630, 150};
// The crossing that is toggled: row 5, column 5 of the 22-pin matrix.
constexpr Point kCrossing{90 + 30 * (10 - 5), 15 + 30 * 5};
// Points of its ring of radius 3 that neither the grid lines through the
// centre nor the pointer (its tip on the centre, the arrow below and right)
// cover.
constexpr Point kRingOffsets[] = {{-3, -1}, {-2, -2}, {-1, -3}, {1, -3}, {2, -2}, {3, -1}, {-3, 1}, {-2, 2}};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SleepMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

// An X error (a window gone, a grab of an unmapped window) makes the call
// fail; the caller sees the failure, so nothing needs to be remembered.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// --- /proc

struct CpuSample {
  double stat_s = 0;       // utime + stime of the whole process
  double schedstat_s = 0;  // run time of its live threads, in ns resolution
  long main_switches = 0;  // the main thread's context switches, voluntary or not
};

std::optional<CpuSample> ReadCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; fields >> field;) f.push_back(field);
  if (f.size() < 13) return std::nullopt;
  // After the name: state is field 3 of the file, utime 14, stime 15.
  const double ticks = std::stod(f[11]) + std::stod(f[12]);
  CpuSample sample;
  sample.stat_s = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double run_ns = 0;
    if (schedstat >> run_ns) sample.schedstat_s += run_ns / 1e9;
  }
  // The process's status is its main thread's, the one that waits for input.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    long count = 0;
    if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &count) == 1 ||
        std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &count) == 1) {
      sample.main_switches += count;
    }
  }
  return sample;
}

struct Memory {
  double rss_mib = -1, hwm_mib = -1, anon_mib = -1, file_mib = -1;
};

// VmRSS, VmHWM and the anonymous and file-backed parts of the resident set.
std::optional<Memory> ReadMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory m;
  for (std::string line; std::getline(status, line);) {
    double kib = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %lf kB", &kib) == 1) m.rss_mib = kib / 1024;
    if (std::sscanf(line.c_str(), "VmHWM: %lf kB", &kib) == 1) m.hwm_mib = kib / 1024;
    if (std::sscanf(line.c_str(), "RssAnon: %lf kB", &kib) == 1) m.anon_mib = kib / 1024;
    if (std::sscanf(line.c_str(), "RssFile: %lf kB", &kib) == 1) m.file_mib = kib / 1024;
  }
  if (m.rss_mib < 0 || m.hwm_mib < 0) return std::nullopt;
  return m;
}

// --- the X side

// A rectangle of the window, as 0xRRGGBB.
struct Picture {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int px, int py) const { return rgb[static_cast<size_t>((py - y) * width + (px - x))]; }
  bool operator==(const Picture& other) const { return rgb == other.rgb; }
};

class XSession {
 public:
  bool Open() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    XSetErrorHandler(&IgnoreXError);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) return false;
    root_ = DefaultRootWindow(display_);
    return true;
  }
  ~XSession() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  int Fd() const { return ConnectionNumber(display_); }

  // The program's window once it is mapped, else 0.
  Window FindWindow(pid_t pid) {
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, root_, &root_return, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      const bool titled = XFetchName(display_, children[i], &name) != 0 && name != nullptr &&
                          std::strcmp(name, kTitle) == 0;
      if (name != nullptr) XFree(name);
      if (!titled || pid_atom == None) continue;
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &data) == Success &&
          data != nullptr && items == 1 && format == 32) {
        const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XWindowAttributes attributes{};
        if (owner == pid && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
      }
      if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  bool Attach(Window window) {
    window_ = window;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
    width_ = attributes.width;
    height_ = attributes.height;
    Window child = 0;
    return XTranslateCoordinates(display_, window, root_, 0, 0, &origin_x_, &origin_y_, &child) != 0;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

  std::optional<Picture> Grab(int x, int y, int width, int height) {
    XImage* image = XGetImage(display_, window_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Picture picture{x, y, width, height, std::vector<uint32_t>(static_cast<size_t>(width * height))};
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        uint32_t pixel = 0;
        if (direct) {
          std::memcpy(&pixel, image->data + row * image->bytes_per_line + column * 4, 4);
        } else {
          pixel = static_cast<uint32_t>(XGetPixel(image, column, row));
        }
        picture.rgb[static_cast<size_t>(row * width + column)] = pixel & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
    return picture;
  }

  void MoveTo(Point p) {
    XTestFakeMotionEvent(display_, -1, origin_x_ + p.x, origin_y_ + p.y, CurrentTime);
    XFlush(display_);
  }
  // A press and release of the left button where the pointer is; returns
  // the moment the press left for the server.
  Clock::time_point Click() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    const Clock::time_point sent = Clock::now();
    XFlush(display_);
    return sent;
  }

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  Window window_ = 0;
  int width_ = 0, height_ = 0;
  int origin_x_ = 0, origin_y_ = 0;
};

// --- one run of the program

// The two ways the program shows its picture, by GDS_PRESENT.
enum class Path : uint8_t { Surface, Renderer };
constexpr Path kPaths[] = {Path::Surface, Path::Renderer};
const char* PresentSetting(Path path) { return path == Path::Surface ? "surface" : "renderer"; }
const char* PathName(Path path) { return path == Path::Surface ? "window surface" : "renderer"; }

struct Options {
  std::string program;
  int runs = 3;
  double idle_s = 10;
  int toggles = 60;
  pid_t xserver_pid = 0;
};

struct RunFigures {
  Path path = Path::Surface;
  bool ok = false;
  std::string failure;
  double window_ms = 0, first_screen_ms = 0;
  double idle_stat_percent = 0, idle_schedstat_percent = 0, xserver_percent = -1;
  double idle_wakeups_per_s = 0;
  double quit_ms = 0;  // YES to Quit pressed until the process has ended
  std::vector<double> latencies_ms;
  int latency_timeouts = 0;
  double question_ms = 0, read_ms = 0;
  Memory memory;
  int exit_code = -1;
};

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

bool Fail(RunFigures& f, std::string why) {
  f.failure = std::move(why);
  return false;
}

// What of the first screen is still missing from `s`: empty once it is all
// there.
std::string FirstScreenMissing(const Picture& s) {
  std::string missing;
  const auto need = [&missing](bool there, const char* what) {
    if (!there) missing += missing.empty() ? what : std::string(", ") + what;
  };
  need(s.At(560, 445) == kWhite && s.At(500, 462) == kWhite && s.At(620, 462) == kWhite && s.At(560, 479) == kWhite,
       "the Quit button's frame");
  need(s.At(505, 450) == kBrown, "the Quit button's fill");
  need(s.At(105, 15) == kLightRed && s.At(90, 100) == kLightRed, "the grid");
  need(s.At(30, 5) == kLightRed, "the first left pin icon");
  need(s.At(380, 335) == kLightRed, "the last bottom pin icon");
  bool title = false;
  for (int x = 415; x < 639 && !title; ++x) {
    for (int y = 0; y < 30 && !title; ++y) title = s.At(x, y) != kBlack;
  }
  need(title, "the title");
  return missing;
}

pid_t StartProgram(const Options& options, Path path, const std::filesystem::path& dir, int x_fd) {
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: the program with its settings, alone in the scratch folder.
  close(x_fd);
  for (const char* name : {"GDS_CABLE", "GDS_SIM_CHIP", "GDS_SIM_FILE", "GDS_TRACE", "GDS_PARPORT0", "GDS_PARPORT1",
                           "GDS_PARPORT2", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    unsetenv(name);
  }
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("GDS_SCALE", "1", 1);
  setenv("GDS_PRESENT", PresentSetting(path), 1);
  unsetenv("GDS_VERBOSE");
  const int out = open((dir / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
    close(out);
  }
  if (chdir(dir.c_str()) != 0) _exit(126);
  execl(options.program.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Polls `region` every `interval_ms` until `done` holds for it or the time
// runs out; returns the moment it held.
template <typename Done>
std::optional<double> PollUntil(XSession& x, Clock::time_point since, double timeout_ms, double interval_ms,
                                int rx, int ry, int rw, int rh, Done done) {
  while (MsSince(since) < timeout_ms) {
    const std::optional<Picture> picture = x.Grab(rx, ry, rw, rh);
    const double at_ms = MsSince(since);
    if (picture && done(*picture)) return at_ms;
    if (interval_ms > 0) SleepMs(interval_ms);
  }
  return std::nullopt;
}

std::optional<Picture> MessageBar(XSession& x) { return x.Grab(0, 400, kWidth, 80); }

bool RingShows(const Picture& p, uint32_t colour) {
  for (const Point& d : kRingOffsets) {
    if (p.At(kCrossing.x + d.x, kCrossing.y + d.y) != colour) return false;
  }
  return true;
}

bool Measure(const Options& options, XSession& x, pid_t pid, RunFigures& f, Clock::time_point start,
             std::mt19937& random) {
  // Start-up. SDL may replace its first window by another once it knows
  // the renderer, so a window that goes away is looked for again.
  Window window = 0;
  std::string missing = "everything";
  for (;;) {
    if (MsSince(start) > 10'000) {
      return Fail(f, window == 0 ? "no window within 10 s"
                                 : "the first screen was not complete within 10 s; missing: " + missing);
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      f.exit_code = ExitCodeOf(status);
      return Fail(f, Format("the program ended with exit code %d during start-up", f.exit_code));
    }
    if (window == 0) {
      window = x.FindWindow(pid);
      if (window == 0) {
        SleepMs(1);
        continue;
      }
      if (f.window_ms == 0) f.window_ms = MsSince(start);
      if (!x.Attach(window)) {
        window = 0;
        continue;
      }
      if (x.Width() != kWidth || x.Height() != kHeight) {
        return Fail(f, Format("the window is %dx%d, not 640x480", x.Width(), x.Height()));
      }
    }
    const std::optional<Picture> screen = x.Grab(0, 0, kWidth, kHeight);
    const double at_ms = MsSince(start);
    if (!screen) {
      window = 0;
      continue;
    }
    missing = FirstScreenMissing(*screen);
    if (missing.empty()) {
      f.first_screen_ms = at_ms;
      break;
    }
    SleepMs(1);
  }

  // Waiting for a click, untouched.
  x.MoveTo(kNeutral);
  SleepMs(1000);
  const std::optional<CpuSample> cpu_before = ReadCpu(pid);
  const std::optional<CpuSample> server_before =
      options.xserver_pid > 0 ? ReadCpu(options.xserver_pid) : std::nullopt;
  const Clock::time_point idle_start = Clock::now();
  SleepMs(options.idle_s * 1000);
  const std::optional<CpuSample> cpu_after = ReadCpu(pid);
  const std::optional<CpuSample> server_after = options.xserver_pid > 0 ? ReadCpu(options.xserver_pid) : std::nullopt;
  const double idle_wall_s = MsSince(idle_start) / 1000;
  if (!cpu_before || !cpu_after) return Fail(f, "the program's /proc entries could not be read");
  f.idle_stat_percent = 100 * (cpu_after->stat_s - cpu_before->stat_s) / idle_wall_s;
  f.idle_schedstat_percent = 100 * (cpu_after->schedstat_s - cpu_before->schedstat_s) / idle_wall_s;
  f.idle_wakeups_per_s = static_cast<double>(cpu_after->main_switches - cpu_before->main_switches) / idle_wall_s;
  if (server_before && server_after) {
    f.xserver_percent = 100 * (server_after->stat_s - server_before->stat_s) / idle_wall_s;
  }

  // Presses on a crossing, toggling it.
  x.MoveTo(kCrossing);
  SleepMs(200);
  const auto ring_at = [&x] { return x.Grab(kCrossing.x - 3, kCrossing.y - 3, 7, 7); };
  const std::optional<Picture> ring = ring_at();
  if (!ring || !(RingShows(*ring, kBlack) || RingShows(*ring, kWhite))) {
    return Fail(f, "the crossing's ring is neither open nor connected");
  }
  bool connected = RingShows(*ring, kWhite);
  std::uniform_real_distribution<double> pause_ms(40, 90);
  for (int i = 0; i < options.toggles; ++i) {
    SleepMs(pause_ms(random));
    const uint32_t expected = connected ? kBlack : kWhite;
    const Clock::time_point pressed = x.Click();
    const std::optional<double> shown =
        PollUntil(x, pressed, 1000, 0.1, kCrossing.x - 3, kCrossing.y - 3, 7, 7,
                  [expected](const Picture& p) { return RingShows(p, expected); });
    if (shown) {
      f.latencies_ms.push_back(*shown);
      connected = !connected;
    } else {
      ++f.latency_timeouts;
      const std::optional<Picture> now = ring_at();
      connected = now && RingShows(*now, kWhite);
    }
  }

  // The Read command.
  x.MoveTo(kNeutral);
  SleepMs(300);
  const std::optional<Picture> button_bar = MessageBar(x);
  if (!button_bar) return Fail(f, "the message bar could not be read");
  // Each press is timed against the screen as it was with the pointer
  // already over the button.
  x.MoveTo(kReadButton);
  SleepMs(100);
  const std::optional<Picture> before_read = MessageBar(x);
  if (!before_read) return Fail(f, "the message bar could not be read");
  const Clock::time_point read_pressed = x.Click();
  const std::optional<double> asked = PollUntil(x, read_pressed, 5000, 1, 0, 400, kWidth, 80,
                                                [&](const Picture& p) { return !(p == *before_read); });
  if (!asked) return Fail(f, "Read asked nothing within 5 s");
  f.question_ms = *asked;
  SleepMs(200);
  x.MoveTo(kYesAnswer);
  SleepMs(100);
  const std::optional<Picture> question = MessageBar(x);
  if (!question) return Fail(f, "the message bar could not be read");
  const Clock::time_point yes_pressed = x.Click();
  // The busy message first, and only then the pointer out of the way: the
  // program reads the pointer's position when it notices the press.
  const std::optional<double> busy = PollUntil(x, yes_pressed, 5000, 1, 0, 400, kWidth, 80,
                                               [&](const Picture& p) { return !(p == *question); });
  if (!busy) return Fail(f, "YES to the Read question showed no busy message within 5 s");
  x.MoveTo(kNeutral);
  // Watched where the busy message never reaches, the Quit button, and
  // a small grab at that: the X server serves the program's frames too.
  const auto quit_back = [&](const Picture& p) {
    for (int py = p.y; py < p.y + p.height; ++py) {
      for (int px = p.x; px < p.x + p.width; ++px) {
        if (p.At(px, py) != button_bar->At(px, py)) return false;
      }
    }
    const std::optional<Picture> bar = MessageBar(x);
    return bar && *bar == *button_bar;
  };
  const std::optional<double> done = PollUntil(x, yes_pressed, 20'000, 2, 500, 445, 121, 35, quit_back);
  if (!done) return Fail(f, "the button bar did not come back within 20 s of the Read");
  f.read_ms = *done;

  const std::optional<Memory> memory = ReadMemory(pid);
  if (!memory) return Fail(f, "no memory figures in /proc");
  f.memory = *memory;

  // Quit.
  x.MoveTo(kQuitButton);
  SleepMs(100);
  const std::optional<Picture> before_quit = MessageBar(x);
  if (!before_quit) return Fail(f, "the message bar could not be read");
  const Clock::time_point quit_pressed = x.Click();
  if (!PollUntil(x, quit_pressed, 5000, 2, 0, 400, kWidth, 80, [&](const Picture& p) { return !(p == *before_quit); })) {
    return Fail(f, "Quit asked nothing within 5 s");
  }
  SleepMs(100);
  x.MoveTo(kYesAnswer);
  SleepMs(100);
  const Clock::time_point quit_answered = x.Click();
  while (MsSince(quit_answered) < 5000) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      f.quit_ms = MsSince(quit_answered);
      f.exit_code = ExitCodeOf(status);
      if (f.exit_code != 0) return Fail(f, Format("the program ended with exit code %d", f.exit_code));
      return true;
    }
    SleepMs(1);
  }
  return Fail(f, "the program did not end within 5 s of YES to Quit");
}

RunFigures RunOnce(const Options& options, Path path, XSession& x, int index, std::mt19937& random) {
  RunFigures f;
  f.path = path;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / Format("gds-bench-window-%d-%d", static_cast<int>(getpid()), index);
  std::filesystem::remove_all(dir);
  const Clock::time_point start = Clock::now();
  const pid_t pid = StartProgram(options, path, dir, x.Fd());
  if (pid < 0) {
    f.failure = "fork failed";
    return f;
  }
  f.ok = Measure(options, x, pid, f, start, random);
  if (f.exit_code < 0) {
    // Not yet reaped, so still ours: end it, by its id.
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) SleepMs(10);
    if (kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (!f.ok) {
    std::ifstream output(dir / "output.txt");
    std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    if (!text.empty()) std::printf("bench_window: the program's output:\n%s", text.c_str());
  }
  std::filesystem::remove_all(dir);
  return f;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--idle-s" && has_value) {
      options.idle_s = std::max(1.0, std::atof(argv[++i]));
    } else if (arg == "--toggles" && has_value) {
      options.toggles = std::max(2, std::atoi(argv[++i]));
    } else if (arg == "--xserver-pid" && has_value) {
      options.xserver_pid = static_cast<pid_t>(std::atoi(argv[++i]));
    } else if (options.program.empty() && arg[0] != '-') {
      // Absolute: the program is started in a scratch folder.
      options.program = std::filesystem::absolute(arg).string();
    } else {
      return false;
    }
  }
  return !options.program.empty();
}

// A row of the side-by-side table: the figure for each path.
void PrintPathsRow(const std::string& what, const std::string& surface, const std::string& renderer,
                   const std::string& goal, const std::string& result) {
  std::printf("| %s | %s | %s | %s | %s |\n", what.c_str(), surface.c_str(), renderer.c_str(), goal.c_str(),
              result.c_str());
  std::fflush(stdout);
}

struct PathFigures {
  std::vector<double> idle, idle_fine, wakeups, server, first_screen, question, read_ratio, rss, hwm, anon, file,
      latencies, quit;
  int unseen = 0;
  int runs = 0;
};

PathFigures Gather(const std::vector<RunFigures>& runs, Path path) {
  PathFigures p;
  for (const RunFigures& f : runs) {
    if (f.path != path) continue;
    ++p.runs;
    p.idle.push_back(f.idle_stat_percent);
    p.idle_fine.push_back(f.idle_schedstat_percent);
    p.wakeups.push_back(f.idle_wakeups_per_s);
    if (f.xserver_percent >= 0) p.server.push_back(f.xserver_percent);
    p.first_screen.push_back(f.first_screen_ms);
    p.question.push_back(f.question_ms);
    p.read_ratio.push_back(f.read_ms / kReadNominalMs);
    p.rss.push_back(f.memory.rss_mib);
    p.hwm.push_back(f.memory.hwm_mib);
    p.anon.push_back(f.memory.anon_mib);
    p.file.push_back(f.memory.file_mib);
    p.quit.push_back(f.quit_ms);
    p.latencies.insert(p.latencies.end(), f.latencies_ms.begin(), f.latencies_ms.end());
    p.unseen += f.latency_timeouts;
  }
  return p;
}

// "median (min–max)", or for pooled samples "median (p90 …, max …)".
std::string Cell(const std::vector<double>& values, const char* format) {
  if (values.empty()) return "—";
  const bench::Summary s = bench::Summarise(values);
  return bench::Format(format, s.median) + " (" + bench::Format(format, s.min) + "–" + bench::Format(format, s.max) +
         ")";
}

int Run(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_window GDSEDIT [--runs N] [--idle-s S] [--toggles N] [--xserver-pid PID]\n");
    return 2;
  }
  XSession x;
  if (!x.Open()) {
    std::fprintf(stderr, "bench_window: no X server with the XTest extension at DISPLAY=%s\n",
                 std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "(unset)");
    return 1;
  }
  std::mt19937 random(20240611);  // the same pauses every time

  std::vector<RunFigures> runs;
  bool all_ok = true;
  for (int i = 0; i < options.runs; ++i) {
    for (const Path path : kPaths) {
      RunFigures f = RunOnce(options, path, x, static_cast<int>(runs.size()), random);
      if (!f.ok) {
        std::printf("bench_window: %s run %d FAILED: %s\n", PathName(path), i + 1, f.failure.c_str());
        all_ok = false;
        continue;
      }
      const bench::Summary latency = bench::Summarise(f.latencies_ms);
      std::printf(
          "bench_window: %s run %d: window %.0f ms, first screen %.0f ms; waiting: %.2f%% of a core (stat), %.4f%% "
          "(schedstat), %.1f wake-ups/s%s; click to ring shown: median %.2f ms, p90 %.2f, max %.2f (%zu presses, %d "
          "unseen); Read: question %.0f ms, YES to button bar %.0f ms (%.4f×); VmRSS %.1f MiB (RssAnon %.1f, "
          "RssFile %.1f), VmHWM %.1f MiB; YES to Quit to the end %.1f ms, exit code %d\n",
          PathName(path), i + 1, f.window_ms, f.first_screen_ms, f.idle_stat_percent, f.idle_schedstat_percent,
          f.idle_wakeups_per_s, f.xserver_percent >= 0 ? bench::Format(", X server %.2f%%", f.xserver_percent).c_str() : "",
          latency.median, latency.p90, latency.max, latency.count, f.latency_timeouts, f.question_ms, f.read_ms,
          f.read_ms / kReadNominalMs, f.memory.rss_mib, f.memory.anon_mib, f.memory.file_mib, f.memory.hwm_mib,
          f.quit_ms, f.exit_code);
      std::fflush(stdout);
      runs.push_back(std::move(f));
    }
  }
  const PathFigures surface = Gather(runs, Path::Surface);
  const PathFigures renderer = Gather(runs, Path::Renderer);
  if (surface.runs == 0 || renderer.runs == 0) return 1;

  using bench::Format;
  using bench::Summarise;
  using bench::Verdict;
  bool met = true;
  const auto judge = [&met](bool ok) {
    met = met && ok;
    return Verdict(ok);
  };
  const auto median = [](const std::vector<double>& v) { return Summarise(v).median; };

  PrintPathsRow(Format("CPU while waiting for a click: all threads' schedstat over %.0f s", options.idle_s),
                Cell(surface.idle_fine, "%.4f%%"), Cell(renderer.idle_fine, "%.4f%%"), "≤ 0.05%, both paths",
                judge(median(surface.idle_fine) <= 0.05 && median(renderer.idle_fine) <= 0.05));
  PrintPathsRow("The same from /proc/PID/stat (10 ms ticks)", Cell(surface.idle, "%.2f%%"),
                Cell(renderer.idle, "%.2f%%"), "—", "—");
  PrintPathsRow("Wake-ups of the main thread while waiting (context switches)", Cell(surface.wakeups, "%.1f/s"),
                Cell(renderer.wakeups, "%.1f/s"), "≤ 1/s, both paths",
                judge(median(surface.wakeups) <= 1 && median(renderer.wakeups) <= 1));
  if (!surface.server.empty() && !renderer.server.empty()) {
    PrintPathsRow("CPU of the X server (Xvfb) meanwhile", Cell(surface.server, "%.2f%%"),
                  Cell(renderer.server, "%.2f%%"), "—", "—");
  }
  const auto latency_cell = [](const PathFigures& p) {
    const bench::Summary s = Summarise(p.latencies);
    return Format("%.2f ms (p90 %.2f, max %.2f; %zu presses%s)", s.median, s.p90, s.max, s.count,
                  p.unseen > 0 ? Format(", %d never shown", p.unseen).c_str() : "");
  };
  PrintPathsRow("From a press on a crossing (XTest) to its changed ring on the X server (XGetImage)",
                latency_cell(surface), latency_cell(renderer), "median ≤ 2 ms (window surface)",
                judge(surface.unseen == 0 && median(surface.latencies) <= 2.0));
  PrintPathsRow(Format("The Read command: YES pressed to the button bar back, against its nominal %.0f ms",
                       kReadNominalMs),
                Cell(surface.read_ratio, "%.4f×"), Cell(renderer.read_ratio, "%.4f×"), "≤ 1.005×, both paths",
                judge(median(surface.read_ratio) <= 1.005 && median(renderer.read_ratio) <= 1.005));
  PrintPathsRow(Format("Read pressed to its question shown (ID read and beep, nominal %.0f ms)", kQuestionNominalMs),
                Cell(surface.question, "%.1f ms"), Cell(renderer.question, "%.1f ms"), "—", "—");
  const double start_ratio = median(surface.first_screen) / median(renderer.first_screen);
  PrintPathsRow("Process start to the whole first screen shown", Cell(surface.first_screen, "%.0f ms"),
                Cell(renderer.first_screen, "%.0f ms"),
                Format("≤ 0.4× the renderer's (here %.2f×)", start_ratio), judge(start_ratio <= 0.4));
  const auto memory_cell = [&](const PathFigures& p) {
    return Cell(p.rss, "%.1f MiB") + Format("; anonymous %.1f, files %.1f", median(p.anon), median(p.file));
  };
  PrintPathsRow("Resident memory while running (VmRSS, after the clicks and the Read)", memory_cell(surface),
                memory_cell(renderer), "≤ 16 MiB (window surface)", judge(median(surface.rss) <= 16));
  PrintPathsRow("Peak resident memory (VmHWM)", Cell(surface.hwm, "%.1f MiB"), Cell(renderer.hwm, "%.1f MiB"), "—",
                "—");
  PrintPathsRow("YES to Quit pressed until the process has ended", Cell(surface.quit, "%.1f ms"),
                Cell(renderer.quit, "%.1f ms"), "≤ 100 ms, both paths",
                judge(median(surface.quit) <= 100 && median(renderer.quit) <= 100));
  return all_ok && met ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
