// gdsedit: the editor and programmer in its SDL window, or on the web page
// in the browser build, with the cable chosen by the GDS_ environment
// settings (see the README; the page takes them from its address).
#include <cstdio>
#include <string_view>

#include "app/settings.h"
#include "app/signals.h"
#include "app/startup.h"
#include "cable/cables.h"
#include "os/text.h"
#if defined(__EMSCRIPTEN__)
#include "pc/web/web_platform.h"
#else
#include "pc/sdl/sdl_platform.h"
#endif

int main(int argc, char** argv) {
  // Before SDL starts any thread, so that every thread leaves them blocked.
  const gds::EndSignals end_signals;
  gds::Settings settings;
  if (const gds::Status parsed = gds::ReadSettings(gds::ProcessEnvironment(), settings); !parsed.ok()) {
    // The value quoted may hold anything the environment held.
    std::fprintf(stderr, "%s\n", gds::ShownSafely(parsed.error()).c_str());
    return 1;
  }

#if defined(__EMSCRIPTEN__)
  // The page scales its canvas itself.
  auto platform = gds::MakeWebPlatform();
#else
  auto platform = gds::MakeSdlPlatform(gds::SdlOptions{settings.scale, settings.renderer, settings.verbose});
#endif
  auto warn = [&platform](std::string_view line) {
    platform->ConsoleWriteLine(line, gds::ConsoleStream::Error);
  };
  auto port = gds::MakeCable(settings.cable, *platform, warn);
  // Stopped before the platform it tells goes away.
  const gds::SignalWatcher watcher(end_signals, [&platform](int signal_number) {
    platform->RequestEnd(gds::EndCause::Signal, signal_number);
  });
  return gds::RunProgram(*platform, *port, argc, argv, settings.state_folder);
}
