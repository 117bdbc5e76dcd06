# gds_graphics: the canvas, its stroked fonts and PNG files.
# The two Hershey fonts are turned into a C++ source at build time, so the
# program never reads a font file when it runs.
set(GDS_SMALL_FONT_FILE "${GDS_HERSHEY_DIR}/rowmans.jhf")
set(GDS_TRIPLEX_FONT_FILE "${GDS_HERSHEY_DIR}/rowmant.jhf")
foreach(font_file ${GDS_SMALL_FONT_FILE} ${GDS_TRIPLEX_FONT_FILE})
  if(NOT EXISTS "${font_file}")
    message(FATAL_ERROR "Font file ${font_file} not found: install the Debian package "
                        "hershey-fonts-data or set GDS_HERSHEY_DIR")
  endif()
endforeach()

set(GDS_FONT_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/hershey_font_data.cpp")
add_custom_command(
  OUTPUT "${GDS_FONT_SOURCE}"
  COMMAND "${CMAKE_COMMAND}"
          "-DSMALL_FONT=${GDS_SMALL_FONT_FILE}"
          "-DTRIPLEX_FONT=${GDS_TRIPLEX_FONT_FILE}"
          "-DOUTPUT=${GDS_FONT_SOURCE}"
          -P "${PROJECT_SOURCE_DIR}/cmake/EmbedHersheyFonts.cmake"
  DEPENDS "${GDS_SMALL_FONT_FILE}" "${GDS_TRIPLEX_FONT_FILE}"
          "${PROJECT_SOURCE_DIR}/cmake/EmbedHersheyFonts.cmake"
  COMMENT "Embedding the Hershey fonts"
  VERBATIM)

add_library(gds_graphics STATIC
  canvas.cpp
  stroke_font.cpp
  "${GDS_FONT_SOURCE}")
target_include_directories(gds_graphics PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(gds_graphics PRIVATE gds_warnings)
# The page takes its screenshots in the browser: no PNG files there.
if(NOT EMSCRIPTEN)
  target_sources(gds_graphics PRIVATE png.cpp)
  target_link_libraries(gds_graphics PUBLIC PNG::PNG)
endif()
