# The reader of Photoshop brush files (*.abr).
tobra_fuzz_target(abr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/abr_fuzz.cpp LIBS tools)
