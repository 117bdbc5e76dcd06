# Tests of gds_graphics: primitives, fonts and their fit on the screens, PNG.
gds_add_test(graphics_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/font_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/png_test.cpp
  LIBS gds_graphics gds_test_support)
# Reference images live beside the tests; a mismatching render is saved
# under the build directory for a look.
target_compile_definitions(graphics_test PRIVATE
  GDS_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  GDS_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/graphics_test_output")
