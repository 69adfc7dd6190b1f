# The keyboard file reader.
tobra_fuzz_target(keyboard SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_fuzz.cpp LIBS system)
