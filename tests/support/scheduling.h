// SPDX-License-Identifier: GPL-3.0-or-later
// Tests run gdsprog's chip commands with normal scheduling: a test process
// that takes a real-time thread as root could starve the tests beside it,
// or the emulated hardware in the test's own process, on a small CI
// machine. The one test that checks the grant asks for it (`realtime`).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace gds::test {

// `args` with --no-realtime put first where the command takes it (program,
// gang) and the test did not ask for real-time scheduling: first, so that
// a line that is bad usage on purpose stays the same line after it.
inline std::vector<std::string> WithNormalScheduling(std::vector<std::string> args, bool realtime = false) {
  if (realtime) return args;
  const auto has = [&args](const char* word) { return std::find(args.begin(), args.end(), word) != args.end(); };
  if (has("--no-realtime") || has("help") || has("--help") || has("-h")) return args;
  // The command is the first word that names one: file names come after it.
  for (const std::string& arg : args) {
    if (arg == "program" || arg == "gang") {
      args.insert(args.begin(), "--no-realtime");
      break;
    }
    if (arg == "read" || arg == "verify" || arg == "info" || arg == "erase" || arg == "convert" || arg == "diff" ||
        arg == "check-cable" || arg == "cables" || arg == "devices" || arg == "ledger") {
      break;
    }
  }
  return args;
}

}  // namespace gds::test
