# The registry store's file reader and writer.
tobra_fuzz_target(registry SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/registry_fuzz.cpp LIBS platform_core)
