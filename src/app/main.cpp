// gdsedit: the editor and programmer in its SDL window, or on the web page
// in the browser build, with the cable chosen by the GDS_ environment
// settings (see the README; the page takes them from its address).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/startup.h"
#include "platform/cable_config.h"
#if defined(__EMSCRIPTEN__)
#include "pc/web/web_platform.h"
#include "pc/web/web_serial.h"
#else
#include "platform/sdl_platform.h"
#endif

int main(int argc, char** argv) {
  gds::CableChoice choice;
  std::string error;
  auto environment = [](const char* name) { return std::getenv(name); };
#if defined(__EMSCRIPTEN__)
  // The page's serial adapter is a cable of the browser build alone.
  const char* cable = environment("GDS_CABLE");
  const bool web_serial = cable != nullptr && std::string_view(cable) == "serial";
#else
  const bool web_serial = false;
#endif
  if (!web_serial && !gds::ParseCableEnvironment(environment, choice, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

#if defined(__EMSCRIPTEN__)
  auto platform = gds::MakeWebPlatform();
#else
  auto platform = gds::MakeSdlPlatform();
#endif
  auto warn = [&platform](std::string_view line) {
    platform->ConsoleWriteLine(line, gds::ConsoleStream::Error);
  };
#if defined(__EMSCRIPTEN__)
  auto port = web_serial ? gds::MakeWebSerialCable(warn) : gds::MakeCable(choice, *platform, warn);
#else
  auto port = gds::MakeCable(choice, *platform, warn);
#endif
  return gds::RunProgram(*platform, *port, argc, argv);
}
