# The swatch file reader.
tobra_fuzz_target(swatch SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/swatch_fuzz.cpp LIBS system)
