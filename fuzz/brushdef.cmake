# The reader of brush.def lines.
tobra_fuzz_target(brushdef SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/brushdef_fuzz.cpp LIBS tools)
