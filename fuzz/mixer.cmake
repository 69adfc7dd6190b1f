# The reader of colour mixer files (*.mix).
tobra_fuzz_target(mixer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mixer_fuzz.cpp LIBS system)
