# The INI engine's reader, getters and writer.
tobra_fuzz_target(ini SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_fuzz.cpp LIBS system)
