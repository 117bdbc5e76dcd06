// SPDX-License-Identifier: GPL-3.0-or-later
// Usage: bench_gdsprog GDSPROG [program runs, default 3] [files, default 1000]
//
// gdsprog measured from outside, as a process: the wall time of
// `gdsprog program` on the simulated chip in real time, from the process's
// start to its exit, against the nominal time of its waits on the wire (the
// ID read, erase and 16 rows, the verify's ID read and 16 rows); then 1000
// design files converted to the text form and 1000 back, one process each.
// With 0 files only the program runs are made (as under the lateness
// preload, late_wake.cpp, which the child processes inherit).
// Exits 1 when the median program takes more than 1.005 times its nominal
// time or a run fails.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/design.h"
#include "core/design_file.h"
#include "figures.h"
#include "spawn.h"

extern char** environ;

namespace gds {
namespace {

using Clock = std::chrono::steady_clock;

// ID read 45 ms; opening 12, erase 544, 16 rows of 273, closing 6; the
// verify's ID read 45, opening 12 and 16 rows of 339.
constexpr double kNominalProgramMs = 45 + 12 + 544 + 16 * 273 + 6 + 45 + 12 + 16 * 339;

// The environment without any GDS_ variable: the simulated cable, with a
// chip that forgets its cells, and no trace.
std::vector<std::string> CleanEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("GDS_", 0) != 0) env.emplace_back(*e);
  }
  return env;
}

// Runs the program to its end; its exit code, or -1.
int RunProcess(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& env) {
  return bench::ExitCodeOf(bench::Spawn(program, std::move(args), env));
}

void WriteFile(const std::string& path, const DesignFileBytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Design RandomDesign(std::mt19937& rng, int16_t size) {
  Design design;
  design.DeviceType = size;
  ClearDesign(design);
  std::uniform_int_distribution<int> bit(0, 1), mode(0, kPinModeCount - 1);
  for (auto& row : design.Matrix) {
    for (uint8_t& cell : row) cell = static_cast<uint8_t>(bit(rng));
  }
  for (auto& side : design.PinModes) {
    for (uint8_t& m : side) m = static_cast<uint8_t>(mode(rng));
  }
  for (uint8_t& b : design.IdBits) b = static_cast<uint8_t>(bit(rng));
  return design;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gdsprog GDSPROG [program runs] [files]\n");
    return 1;
  }
  const std::string program = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int files = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1000;
  std::vector<std::string> env = CleanEnvironment();
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("gds-bench-gdsprog-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  bool ok = true;

  std::mt19937 rng(12);
  const std::string design = (work / "design.gds").string();
  WriteFile(design, EncodeDesign(RandomDesign(rng, 22)));
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const int code = RunProcess(program, {"program", "-q", design}, env);
    const double took_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("gdsprog: program took %.1f ms, nominal %.0f ms: %.4f times (exit code %d)\n", took_ms,
                kNominalProgramMs, took_ms / kNominalProgramMs, code);
    ok = ok && code == 0;
    ratios.push_back(took_ms / kNominalProgramMs);
  }

  std::vector<double> to_text_ms, to_gds_ms;
  for (int i = 0; i < files; ++i) {
    WriteFile((work / (std::to_string(i) + ".gds")).string(),
              EncodeDesign(RandomDesign(rng, static_cast<int16_t>(22 - 4 * (i % 3)))));
  }
  const auto convert_all = [&](const char* from, const char* to, std::vector<double>& times) {
    const auto start = Clock::now();
    for (int i = 0; i < files; ++i) {
      const std::string name = (work / std::to_string(i)).string();
      const auto one = Clock::now();
      const int code = RunProcess(program, {"convert", name + from, name + to}, env);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - one).count());
      ok = ok && code == 0;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const double to_text_s = convert_all(".gds", ".txt", to_text_ms);
  const double to_gds_s = convert_all(".txt", ".back.gds", to_gds_ms);
  for (int i = 0; i < files && ok; ++i) {
    const std::string name = (work / std::to_string(i)).string();
    std::ifstream a(name + ".gds", std::ios::binary), b(name + ".back.gds", std::ios::binary);
    ok = std::string(std::istreambuf_iterator<char>(a), {}) == std::string(std::istreambuf_iterator<char>(b), {});
    if (!ok) std::printf("gdsprog: %s.gds did not come back byte for byte\n", name.c_str());
  }
  std::filesystem::remove_all(work);

  using namespace bench;
  const Summary ratio = Summarise(ratios);
  const bool program_ok = ratio.median <= 1.005;
  PrintRow("bench_gdsprog",
           Format("`gdsprog program` on the simulated chip, process start to exit, against its nominal %.0f ms",
                  kNominalProgramMs) + MadeLate(),
           Format("%.4f×", ratio.median), Range(ratio, "%.4f×"), "≤ 1.005×", Verdict(program_ok));
  const Summary text = Summarise(to_text_ms);
  const Summary back = Summarise(to_gds_ms);
  if (files > 0) {
    PrintRow("bench_gdsprog", Format("`gdsprog convert` of %d design files to .txt, one process each", files),
             Format("%.2f ms a file (%.2f s in all)", text.median, to_text_s),
             Format("p90 %.2f, max %.2f ms", text.p90, text.max), "—", "—");
    PrintRow("bench_gdsprog", Format("`gdsprog convert` of the %d .txt files back to .gds, byte for byte", files),
             Format("%.2f ms a file (%.2f s in all)", back.median, to_gds_s),
             Format("p90 %.2f, max %.2f ms", back.p90, back.max), "—", "—");
  }
  ok = ok && program_ok;
  std::printf("gdsprog: %s\n", ok ? "ok" : "GOAL MISSED or a run failed");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) { return gds::Run(argc, argv); }
