# gds_platform: the platform interface, the mouse driver, the headless
# backend for tests and the system's accurate wait.
add_library(gds_platform STATIC
  platform.cpp
  headless_platform.cpp
  precise_wait.cpp)
target_include_directories(gds_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gds_platform PUBLIC gds_graphics PRIVATE gds_warnings)

# gds_platform_sdl: the SDL window, keyboard and speaker of the real program.
if(EMSCRIPTEN)
  return()
endif()
add_library(gds_platform_sdl STATIC
  sdl_platform.cpp)
target_include_directories(gds_platform_sdl PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gds_platform_sdl PUBLIC gds_platform PRIVATE PkgConfig::SDL2 Threads::Threads gds_warnings)
