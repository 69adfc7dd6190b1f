# The SVG path import of the Path tab.
tobra_fuzz_target(svgpath SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svgpath_fuzz.cpp LIBS panels)
