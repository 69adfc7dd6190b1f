# The reader of animated brush files (*.tba).
tobra_fuzz_target(anibrush SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/anibrush_fuzz.cpp LIBS tools)
