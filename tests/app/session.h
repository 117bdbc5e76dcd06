// SPDX-License-Identifier: GPL-3.0-or-later
// A whole run of the program on the headless platform: start-up, the event
// loop fed by a script, shutdown. A run that is still in the loop when the
// script is used up ends with ScriptEnded and keeps its state for checks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "pc/headless/headless_platform.h"
#include "cable/no_cable_port.h"
#include "support/clicks.h"
#include "support/screen_probe.h"

namespace gds::test {

struct Session {
  Session() : ctx(std::make_unique<AppContext>(platform, port)) {}

  // Runs the program with these parameters after the program name.
  void Run(std::vector<std::string> parameters = {}) {
    std::vector<const char*> argv{"gdsedit"};
    for (const auto& p : parameters) argv.push_back(p.c_str());
    try {
      exit_code = RunProgram(*ctx, ParseCommandLine(static_cast<int>(argv.size()), argv.data()));
    } catch (const ScriptEnded&) {
      script_ended = true;
    }
  }

  // Queues a batch that checks, while the program waits, that the message
  // bar shows `text` at this triplex size.
  void ExpectMessage(const std::string& text, int triplex_size) {
    platform.Queue(Probe([this, text, triplex_size] {
      EXPECT_TRUE(MessageBarShows(ctx->view, text, triplex_size)) << "message bar does not show \"" << text << "\"";
    }));
  }
  void ExpectQuestion(const std::string& text) { ExpectMessage(text, 3); }
  void ExpectNotice(const std::string& text) { ExpectMessage(text, 2); }

  // Switches the device size through the Device command.
  void QueueDeviceChange() {
    platform.Queue(ClickDevice());
    platform.Queue(ClickYes());
  }

  HeadlessPlatform platform;
  NoCablePort port;
  std::unique_ptr<AppContext> ctx;
  int exit_code = -1;
  bool script_ended = false;
};

}  // namespace gds::test
