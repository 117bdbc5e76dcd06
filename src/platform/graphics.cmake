add_library(gds_graphics STATIC
  canvas.cpp)
target_include_directories(gds_graphics PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gds_graphics PUBLIC PNG::PNG PRIVATE gds_warnings)
