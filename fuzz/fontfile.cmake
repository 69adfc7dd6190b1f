# TrueType and Type 1 font files, opened and drawn through the font library.
tobra_fuzz_target(fontfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fontfile_fuzz.cpp LIBS tools)
