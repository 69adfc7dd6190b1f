# The interface font file parser.
tobra_fuzz_target(font SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/font_fuzz.cpp LIBS platform)
