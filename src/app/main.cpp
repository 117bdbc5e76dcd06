// SPDX-License-Identifier: GPL-3.0-or-later
// gdsedit: the editor and programmer in its SDL window, or on the web page
// in the browser build, with the cable chosen by the GDS_ environment
// settings (see the README; the page takes them from its address).
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/signals.h"
#include "app/startup.h"
#include "app/version.h"
#include "cable/cables.h"
#include "os/standard_streams.h"
#include "os/text.h"
#if defined(__EMSCRIPTEN__)
#include "app/cable_switch.h"
#include "pc/web/web_platform.h"
#else
#include "pc/sdl/sdl_platform.h"
#endif

int main(int argc, char** argv) {
  // Before anything takes a descriptor: see os/standard_streams.h.
  const gds::ClosedStandardStreams closed = gds::HoldClosedStandardStreams();
  // A closed output shows nothing, though /dev/null takes it all.
  const auto shown = [&closed] { return !closed.output && std::fflush(stdout) == 0 && !std::ferror(stdout); };
  // The help, the version and a mistyped option are answered before
  // anything starts: no window, no cable, no display needed.
  const gds::CommandLine command_line = gds::ParseCommandLine(argc, argv);
  switch (command_line.action) {
    case gds::EditorAction::Help:
      std::fputs(gds::EditorHelpText().c_str(), stdout);
      return shown() ? 0 : 1;
    case gds::EditorAction::Version:
      std::printf("%s\n", gds::VersionLine("gdsedit").c_str());
      return shown() ? 0 : 1;
    case gds::EditorAction::BadUsage:
      std::fprintf(stderr, "%s\n", command_line.error.c_str());
      return 1;
    case gds::EditorAction::Run:
      break;
  }
  // Before SDL starts any thread, so that every thread leaves them blocked.
  const gds::EndSignals end_signals;
  gds::Settings settings;
  if (const gds::Status parsed = gds::ReadSettings(gds::ProcessEnvironment(), settings); !parsed.ok()) {
    // The value quoted may hold anything the environment held.
    std::fprintf(stderr, "%s\n", gds::ShownSafely(parsed.error()).c_str());
    return 1;
  }

#if defined(__EMSCRIPTEN__)
  // The page scales its canvas itself. Its cable event names a cable by
  // its place in the table, as the page's list (page_cables.js) has them.
  std::vector<std::string> page_cables;
  for (const gds::CableType& type : gds::CableTypes()) page_cables.emplace_back(type.name);
  auto platform = gds::MakeWebPlatform(page_cables);
#else
  auto platform = gds::MakeSdlPlatform(gds::SdlOptions{settings.scale, settings.renderer, settings.verbose});
#endif
  auto warn = [&platform](std::string_view line) {
    platform->ConsoleWriteLine(line, gds::ConsoleStream::Error);
  };
#if defined(__EMSCRIPTEN__)
  // The page's cable choice swaps the cable while the program runs. The
  // settings of each cable it offers are read now, with the rest.
  std::map<std::string, gds::CableChoice> choices;
  for (const std::string& name : page_cables) {
    gds::Settings with_cable;
    if (gds::ReadSettings(gds::ProcessEnvironment(), {{"GDS_CABLE", name}}, with_cable).ok()) {
      choices[name] = with_cable.cable;
    }
  }
  auto port = std::make_unique<gds::SwitchableCable>(gds::MakeCable(settings.cable, *platform, warn));
  auto change_cable = [&](const std::string& name) {
    const auto choice = choices.find(name);
    return choice != choices.end() && port->Swap(gds::MakeCable(choice->second, *platform, warn));
  };
#else
  auto port = gds::MakeCable(settings.cable, *platform, warn);
  const std::function<bool(const std::string&)> change_cable;
#endif
  // Stopped before the platform it tells goes away.
  const gds::SignalWatcher watcher(end_signals, [&platform](int signal_number) {
    platform->RequestEnd(gds::EndCause::Signal, signal_number);
  });
  return gds::RunProgram(*platform, *port, command_line, settings.state_folder, change_cable);
}
