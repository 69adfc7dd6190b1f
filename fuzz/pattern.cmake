# The reader of pattern files (*.ttx).
tobra_fuzz_target(pattern SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pattern_fuzz.cpp LIBS system)
