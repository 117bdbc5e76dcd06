// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in bench for the ledger's tests: one run of BENCH on COUNTER whose
// stations are threads that claim IDs as fast as they can, so that several
// of these at once make claims collide in the server.
//
//   ledger_claimer URI BENCH COUNTER STATIONS CLAIMS [--go FILE] [--pause-ms N] [--record]
//
// Prints "started" once the run holds its bench, then each ID as
// "STATION ID" as soon as it is given. With --go the stations start claiming
// together once FILE exists; --pause-ms waits between claims; --record
// writes each ID's outcome as passed. Exits 0, 3 when the counter ran out,
// 2 with the reason when the ledger refused or went away.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/ledger/ledger.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: ledger_claimer URI BENCH COUNTER STATIONS CLAIMS [options]\n");
    return 1;
  }
  std::string go;
  int pause_ms = 0;
  bool record = false;
  for (int i = 6; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--go" && i + 1 < argc) go = argv[++i];
    if (arg == "--pause-ms" && i + 1 < argc) pause_ms = std::stoi(argv[++i]);
    if (arg == "--record") record = true;
  }
  const gds::LedgerSession session;
  const gds::Result<gds::LedgerTarget> target = gds::ReadLedgerTarget(argv[1], gds::EnvironmentLookup(), session);
  if (!target.ok()) {
    std::fprintf(stderr, "%s\n", target.error().c_str());
    return 1;
  }
  const gds::LedgerRunFacts facts{.bench = argv[2], .counter = argv[3], .lot = "test"};
  gds::Result<std::unique_ptr<gds::Ledger>> ledger = gds::Ledger::Start(*target, session, facts, {});
  if (!ledger.ok()) {
    std::fprintf(stderr, "%s\n", ledger.error().c_str());
    return 2;
  }
  std::printf("started\n");
  std::fflush(stdout);
  while (!go.empty() && access(go.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const int stations = std::stoi(argv[4]), claims = std::stoi(argv[5]);
  std::mutex out;
  std::atomic<int> code{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < stations; ++s) {
    threads.emplace_back([&, s] {
      const std::string station = "s" + std::to_string(s);
      for (int c = 0; c < claims && code == 0; ++c) {
        const gds::LedgerClaim claim = (*ledger)->Claim(station, "");
        if (claim.kind != gds::LedgerClaim::Kind::Given) {
          const std::lock_guard<std::mutex> hold(out);
          std::fprintf(stderr, "%s\n", claim.kind == gds::LedgerClaim::Kind::Exhausted ? "exhausted" : claim.why.c_str());
          code = claim.kind == gds::LedgerClaim::Kind::Exhausted ? 3 : 2;
          return;
        }
        {
          const std::lock_guard<std::mutex> hold(out);
          std::printf("%s %s\n", station.c_str(), claim.id.c_str());
          std::fflush(stdout);
        }
        if (record) {
          const gds::Status written =
              (*ledger)->Record({.counter = facts.counter, .id = claim.id, .result = "passed", .seconds = 1.5});
          if (!written.ok()) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            code = 2;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return code;
}
