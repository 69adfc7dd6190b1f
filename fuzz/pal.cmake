# The palette file (*.pal) the palette strip shows.
tobra_fuzz_target(pal SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pal_fuzz.cpp LIBS system)
