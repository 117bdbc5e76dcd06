// SPDX-License-Identifier: GPL-3.0-or-later
// A whole session for a cable fault: the device commands clicked one after
// the other on the headless platform, each ending with its notice, then a
// normal Quit; the backend's warnings go to standard error, where exactly
// one line must say why.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "isp/cable.h"
#include "pc/headless/headless_platform.h"
#include "support/screen_probe.h"

namespace gds::test {

constexpr const char* kNoCable = "No RIZ Idavavariz or ISP cable is attached.";
constexpr const char* kInvalidId = "Invalid ID. Cannot read device. Check power & connections.";

// One click on a device command and the notice it must end with; with a
// question first, answered YES.
struct Step {
  InputBatch click;
  const char* notice;
  const char* question = nullptr;
};

inline std::vector<Step> NoCableEverywhere() {
  return {{ClickRead(), kNoCable}, {ClickVerify(), kNoCable}, {ClickProgram(), kNoCable}};
}

// The first Read finds the cable, then the device fails while the chip's ID
// comes in: the ID reads as garbage. After that there is no cable at all.
inline std::vector<Step> FailsDuringTheFirstRead() {
  return {{ClickRead(), kInvalidId}, {ClickRead(), kNoCable}, {ClickProgram(), kNoCable}};
}

// A cable that knows it has gone (Cable::Lost) ends a Read in the middle
// of its rows, as a missing cable ends it at its start.
inline std::vector<Step> GoesDuringTheRowsOfTheFirstRead() {
  return {{ClickRead(), kNoCable, "Read Device ?"}, {ClickRead(), kNoCable}, {ClickProgram(), kNoCable}};
}

// Runs the program on `port`: every step, then Quit. Standard error must
// hold one line, starting with `starts` and saying `reason`. Returns the
// broken expectations, one a line.
inline std::string RunFaultSession(HeadlessPlatform& platform, Cable& port, const std::vector<Step>& steps,
                                   const std::string& starts, const std::string& reason) {
  std::string failures;
  auto fail = [&failures](const std::string& what) { failures += what + "\n"; };
  auto ctx = std::make_unique<AppContext>(platform, port);
  for (const Step& step : steps) {
    platform.Queue(step.click);
    if (step.question != nullptr) {
      platform.Queue(Probe([&ctx, &fail, question = step.question] {
        if (!MessageBarShows(ctx->view, question, 3)) fail(std::string("the question \"") + question + "\" is not shown");
      }));
      platform.Queue(ClickYes());
    }
    platform.Queue(Probe([&ctx, &fail, notice = step.notice] {
      if (!MessageBarShows(ctx->view, notice, 2)) fail(std::string("the notice \"") + notice + "\" is not shown");
    }));
    platform.Queue(ClickOk());
  }
  platform.Queue(ClickQuit());
  platform.Queue(ClickYes());
  try {
    if (const int code = RunProgram(*ctx, CommandLine{}); code != 0) fail("exit code " + std::to_string(code));
  } catch (const ScriptEnded&) {
    fail("the session did not end with its Quit");
  }
  const std::vector<std::string>& lines = platform.ConsoleErr();
  if (lines.size() != 1) {
    fail(std::to_string(lines.size()) + " lines on standard error, not one; the first ones:");
    for (size_t i = 0; i < lines.size() && i < 4; ++i) fail("  " + lines[i]);
  } else if (lines[0].rfind(starts, 0) != 0 || lines[0].find(reason) == std::string::npos) {
    fail("standard error says \"" + lines[0] + "\", not " + starts + " with \"" + reason + "\"");
  }
  return failures;
}

}  // namespace gds::test
