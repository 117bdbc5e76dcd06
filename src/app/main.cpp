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
#else
#include "platform/sdl_platform.h"
#endif

int main(int argc, char** argv) {
  gds::CableChoice choice;
  std::string error;
  if (!gds::ParseCableEnvironment([](const char* name) { return std::getenv(name); }, choice, error)) {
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
  auto port = gds::MakeCable(choice, *platform, warn);
  return gds::RunProgram(*platform, *port, argc, argv);
}
