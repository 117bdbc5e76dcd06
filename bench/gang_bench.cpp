// SPDX-License-Identifier: GPL-3.0-or-later
// Usage: bench_gang GDSPROG [chips per station, default 2] [busy processes, default 30]
//
// Waits that hold with every station busy. `gdsprog gang` with four
// simulated sockets at once, in real time, each chip's time from the
// production log (from the first look at it to its outcome) against the
// nominal of one chip: the ID read 45 ms, the ID rows read (opening 12, two
// rows of 339, closing 6), then the program's nominal 10456 ms (its two ID
// reads, the erase, 16 rows programmed and 16 verified). Then a single
// `gdsprog program` the same way, process start to exit, against 10456 ms.
// Each quiet and with busy processes (one busy loop each, at normal
// priority, as many as asked), with real-time scheduling where the process
// may have it and with --no-realtime.
//
// Last, the CPU of a bench whose four stations wait for a chip.
//
// Goals: every chip at most 1.005 times the nominal when quiet; at most
// 1.01 times with the busy processes where real-time scheduling was
// granted; the four waiting stations at most 2% of a core. Exits 1
// when a goal was missed or a run failed.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/design.h"
#include "core/design_file.h"
#include "figures.h"
#include "spawn.h"

extern char** environ;

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kNominalProgramMs = 45 + 12 + 544 + 16 * 273 + 6 + 45 + 12 + 16 * 339;
constexpr double kNominalChipMs = 45 + 12 + 2 * 339 + 6 + kNominalProgramMs;
constexpr int kStations = 4;
// What four stations waiting for a chip may take of one core: their looks
// (an ID read each, about three a second, 45 waits of 1 ms) only sleep,
// where spinning even the least margin would take some 5%. A wake-up
// costs some 10 to 20 us on a virtual machine.
constexpr double kMostWaitingShare = 0.02;

std::vector<std::string> Environment(bool quick_operator) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("GDS_", 0) != 0) env.emplace_back(*e);
  }
  if (quick_operator) {
    env.emplace_back("GDS_SIM_TAKE_OUT_MS=0");
    env.emplace_back("GDS_SIM_PUT_IN_MS=0");
  }
  return env;
}

// Runs the program to its end, its standard error into `err_path`; its
// exit code, or -1.
int RunProcess(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
               const std::string& folder, const std::string& err_path) {
  return bench::ExitCodeOf(bench::Spawn(program, std::move(args), std::move(env), folder, err_path));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Busy loops, one a process, at normal priority, until they are stopped.
class Load {
 public:
  explicit Load(int processes) {
    for (int i = 0; i < processes; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~Load() {
    for (const pid_t child : children_) kill(child, SIGKILL);
    for (const pid_t child : children_) waitpid(child, nullptr, 0);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::vector<pid_t> children_;
};

// The "seconds" of every passed line of a log, as ratios to the nominal.
std::vector<double> ChipRatios(const std::string& log) {
  std::vector<double> ratios;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\"result\":\"passed\"") == std::string::npos) continue;
    const size_t at = line.find("\"seconds\":");
    if (at != std::string::npos) ratios.push_back(std::atof(line.c_str() + at + 10) * 1000 / kNominalChipMs);
  }
  return ratios;
}

// The CPU time (user and system) of a run that is ended by SIGTERM after
// `seconds`, as a share of one core; negative when it could not run.
double CpuShare(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                const std::string& folder, double seconds) {
  const pid_t child = bench::Spawn(program, std::move(args), std::move(env), folder, "/dev/null");
  if (child < 0) return -1;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  kill(child, SIGTERM);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  const double cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return cpu_s / seconds;
}

struct Setting {
  const char* name;
  bool loaded;
  bool realtime;
};

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gang GDSPROG [chips per station] [busy processes]\n");
    return 1;
  }
  // Absolute: the runs start in folders of their own.
  const std::string program = fs::absolute(argv[1]).string();
  const int chips = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const int busy = argc > 3 ? std::max(0, std::atoi(argv[3])) : 30;
  const fs::path work = fs::temp_directory_path() / ("gds-bench-gang-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::mt19937 rng(7);
  Design design;
  design.DeviceType = 22;
  ClearDesign(design);
  for (auto& row : design.Matrix) {
    for (uint8_t& cell : row) cell = static_cast<uint8_t>(rng() & 1);
  }
  const DesignFileBytes bytes = EncodeDesign(design);
  std::ofstream((work / "d.gds").string(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  using namespace bench;
  bool ok = true;
  const Setting settings[] = {{"quiet", false, true},
                              {"quiet", false, false},
                              {"loaded", true, true},
                              {"loaded", true, false}};
  const std::string load_text = std::to_string(busy) + " busy processes";
  for (const Setting& setting : settings) {
    const std::string err = (work / "err").string();
    std::string scheduling = setting.realtime ? "real-time scheduling asked" : "--no-realtime";
    bool granted = false;
    // Four stations, each its own socket and a log of its own run.
    const fs::path run = work / (std::string(setting.name) + (setting.realtime ? "-rt" : "-normal"));
    fs::create_directories(run);
    std::vector<std::string> args = {"gang", (work / "d.gds").string(), "--log", "log", "--serial", "0001",
                                     "--count", std::to_string(kStations * chips), "-q", "-v"};
    for (int s = 0; s < kStations; ++s) args.push_back("--station=sim:s" + std::to_string(s));
    if (!setting.realtime) args.push_back("--no-realtime");
    int code = -1;
    {
      const Load load(setting.loaded ? busy : 0);
      code = RunProcess(program, args, Environment(true), run.string(), err);
    }
    const std::string said = ReadAll(err);
    granted = said.find("SCHED_FIFO") != std::string::npos;
    if (setting.realtime) scheduling = granted ? "SCHED_FIFO granted" : "real time not granted";
    const std::vector<double> ratios = ChipRatios((run / "log").string());
    std::printf("gang, %s, %s: %zu chips, exit code %d\n", setting.name, scheduling.c_str(), ratios.size(), code);
    ok = ok && code == 0 && !ratios.empty();
    const Summary chip = Summarise(ratios);
    const bool has_goal = !setting.loaded || (setting.realtime && granted);
    const double goal = setting.loaded ? 1.01 : 1.005;
    const bool met = !ratios.empty() && chip.max <= goal;
    if (has_goal) ok = ok && met;
    PrintRow("bench_gang",
             Format("Four `sim` stations of `gdsprog gang` at once, each chip against the nominal %.0f ms of one, ",
                    kNominalChipMs) +
                 (setting.loaded ? load_text : std::string("quiet")) + ", " + scheduling,
             Format("%.4f× (worst %.4f×)", chip.median, chip.max), Range(chip, "%.4f×", "chips"),
             has_goal ? Format("every chip ≤ %.3f×", goal) : "—", has_goal ? Verdict(met) : "—");

    // A single program the same way, twice.
    std::vector<double> program_ratios;
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> one = {"program", "-q", "-v", (work / "d.gds").string()};
      if (!setting.realtime) one.push_back("--no-realtime");
      const Load load(setting.loaded ? busy : 0);
      const auto start = Clock::now();
      const int program_code = RunProcess(program, one, Environment(false), work.string(), err);
      program_ratios.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                               kNominalProgramMs);
      ok = ok && program_code == 0;
    }
    const bool program_granted = ReadAll(err).find("SCHED_FIFO") != std::string::npos;
    const std::string program_scheduling =
        !setting.realtime ? "--no-realtime" : program_granted ? "SCHED_FIFO granted" : "real time not granted";
    const Summary single = Summarise(program_ratios);
    const bool program_goal = !setting.loaded || (setting.realtime && program_granted);
    const bool program_met = program_ratios.size() == 2 && single.max <= goal;
    if (program_goal) ok = ok && program_met;
    PrintRow("bench_gang",
             Format("A single `gdsprog program`, process start to exit, against its nominal %.0f ms, ",
                    kNominalProgramMs) +
                 (setting.loaded ? load_text : std::string("quiet")) + ", " + program_scheduling,
             Format("%.4f× (worst %.4f×)", single.median, single.max), Range(single, "%.4f×"),
             program_goal ? Format("≤ %.3f×", goal) : "—", program_goal ? Verdict(program_met) : "—");
  }
  // Four stations that wait for a chip (sockets without any): the CPU of
  // the whole process, start-up included, over ten seconds.
  const fs::path waiting = work / "waiting";
  fs::create_directories(waiting);
  std::vector<std::string> wait_args = {"gang", (work / "d.gds").string(), "--log", "log", "--serial", "0001", "-q"};
  for (int s = 0; s < kStations; ++s) wait_args.push_back("--station=sim:s" + std::to_string(s));
  std::vector<std::string> no_chips = Environment(true);
  no_chips.emplace_back("GDS_SIM_CHIP=none");
  constexpr double kWaitingS = 10;
  const double share = CpuShare(program, wait_args, no_chips, waiting.string(), kWaitingS);
  const bool idle_met = share >= 0 && share <= kMostWaitingShare;
  ok = ok && idle_met;
  PrintRow("bench_gang",
           Format("CPU of `gdsprog gang` while its four stations wait for a chip (%.0f s, start-up included)", kWaitingS),
           Format("%.3f%% of a core", share * 100), "1 run", Format("≤ %.1f%%", kMostWaitingShare * 100),
           Verdict(idle_met));

  fs::remove_all(work);
  std::printf("gang: %s\n", ok ? "ok" : "GOAL MISSED or a run failed");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
