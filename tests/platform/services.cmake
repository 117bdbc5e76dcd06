# Tests of the platform services: the headless backend's polling and
# script, the accurate wait, the SDL backend's key mapping and the backend
# itself on SDL's dummy drivers.
gds_add_test(platform_services_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/headless_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wait_test.cpp
  LIBS gds_platform gds_platform_sdl gds_mouse)

gds_add_test(sdl_backend_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sdl_keymap_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sdl_backend_test.cpp
  LIBS gds_platform_sdl gds_mouse PkgConfig::SDL2)
