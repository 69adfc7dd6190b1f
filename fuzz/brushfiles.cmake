# The brush library readers: brush.def lines, animated brushes, Photoshop brushes.
tobra_fuzz_target(brushfiles SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/brushfiles_fuzz.cpp LIBS tools)
